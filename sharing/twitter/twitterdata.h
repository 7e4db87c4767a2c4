#pragma once
// The records of the REST API's replies: profiles and statuses, each read from its JSON object, and
// the lists that own them. A pair missing from a reply gives an empty text or 0. Identifiers keep
// all 64 bits.
#include "platform/rtl/numformat.h"
#include "sharing/clouddates.h"
#include "sharing/ownedlist.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace sharing {

struct TTWitterStatus;

struct TTwitterProfile {
    // A profile has a status record of its own unless it is a Reference (the author of a status).
    explicit TTwitterProfile(bool Reference = false);
    ~TTwitterProfile();
    TTwitterProfile(const TTwitterProfile&) = delete;
    TTwitterProfile& operator=(const TTwitterProfile&) = delete;

    int64_t ID = 0;
    int FollowersCount = 0, ListedCount = 0, FriendsCount = 0, FavoritesCount = 0, StatusCount = 0;
    QString ScreenName, Name, Location, ImageUrl, URL, Description, TimeZone;
    TDateTime CreatedAt = 0;
    bool GeoEnabled = false, IsProtected = false;
    std::unique_ptr<TTWitterStatus> Status;  // nullptr in a reference

    // Copies every field; the status record too when both have one.
    void Assign(const TTwitterProfile& Source);
    // Reads everything but "id" (the caller knows whom it asked for); "status" only into a status
    // record of its own.
    void FromJSON(const QJsonObject& O);
};

struct TTWitterStatus {
    TTwitterProfile User{true};
    bool Favorited = false;
    QString Source, InReplyToScreenName, Text;
    uint64_t ID = 0;
    int64_t InReplyToID = 0, InReplyToStatusID = 0;  // 0 when the status answers nobody
    TDateTime CreatedAt = 0;

    // Copies every field but the user.
    void Assign(const TTWitterStatus& From);
    void FromJSON(const QJsonObject& O);
};

template <typename T>
class TTwitterList : public TOwnedList<T> {
public:
    // The first record with that ID; nullptr when there is none (or the text is no integer).
    T* Find(int64_t ID) const {
        for (const auto& item : *this)
            if (int64_t(item->ID) == ID)
                return item.get();
        return nullptr;
    }
    T* Find(const QString& ID) const {
        const std::optional<int64_t> id = platform::ParseInt(ID.trimmed().toStdString());
        return id ? Find(*id) : nullptr;
    }
};
using TProfileList = TTwitterList<TTwitterProfile>;
using TStatusList = TTwitterList<TTWitterStatus>;

} // namespace sharing
