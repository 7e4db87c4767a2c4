#pragma once
// One message between a task and its owner: a message number and an optional object. The object
// is owned by the message (shared among its copies) and freed with the last copy, so a message that
// is never delivered (its receiver went away, the program ended) frees its object all the same.
#include <memory>
#include <typeinfo>
#include <utility>

namespace platform {

class TOmniMessage {
public:
    TOmniMessage() = default;
    explicit TOmniMessage(int msgID) : MsgID(msgID) {}

    template <typename T>
    TOmniMessage(int msgID, std::unique_ptr<T> object) : TOmniMessage(msgID, std::shared_ptr<T>(std::move(object))) {}

    template <typename T>
    TOmniMessage(int msgID, std::shared_ptr<T> object)
        : MsgID(msgID), object_(std::move(object)), type_(object_ ? &typeid(T) : nullptr) {}

    int MsgID = 0;

    bool HasObject() const { return object_ != nullptr; }

    // The object when it was sent as exactly a T; nullptr when there is none or it is of another type.
    template <typename T>
    std::shared_ptr<T> Object() const {
        if (!object_ || *type_ != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(object_);
    }

private:
    std::shared_ptr<void> object_;
    const std::type_info* type_ = nullptr;
};

} // namespace platform
