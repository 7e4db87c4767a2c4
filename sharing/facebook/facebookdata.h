#pragma once
// The records of the Graph API's replies: objects, profiles, albums, pictures, feed items and
// comments, each read from its JSON object, and the lists that own them. A pair missing from a
// reply leaves a text empty; dates are read only when their pair is there.
#include "sharing/clouddates.h"
#include "sharing/ownedlist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace sharing {

// A list of records that owns them; Add and the index give the record itself.
template <typename T>
class TFacebookList : public TOwnedList<T> {
public:
    T& Add() { return *TOwnedList<T>::Add(); }
    T& operator[](int Index) const { return *this->Items(Index); }
    // The first record with that ID; nullptr when there is none.
    T* Find(const QString& ID) const {
        for (const auto& item : *this)
            if (item->ID == ID)
                return item.get();
        return nullptr;
    }
    T* Find(int64_t ID) const { return Find(QString::number(ID)); }
};

// Appends a record for each object of Data, filled by Read(record, object); other entries are
// skipped.
template <typename T, typename F>
void AppendEach(TFacebookList<T>& List, const QJsonArray& Data, F Read) {
    for (const QJsonValue& entry : Data)
        if (entry.isObject())
            Read(List.Add(), entry.toObject());
}

struct TFacebookObject {
    QString ID, Name;
    void FromJSON(const QJsonObject& O);
};
using TFacebookObjectList = TFacebookList<TFacebookObject>;

struct TFacebookProfile;

struct TFacebookPicture {
    QString Caption, ID, ImageURL, Link;
    TDateTime CreatedTime = 0, UpdatedTime = 0;
    const TFacebookProfile* From = nullptr;  // not filled from the replies
    void FromJSON(const QJsonObject& O);
};
using TFacebookPictureList = TFacebookList<TFacebookPicture>;

struct TFacebookAlbum {
    QString Title, ID, Link, CoverPhotoID, Description;
    TDateTime CreatedTime = 0, UpdatedTime = 0;
    const TFacebookProfile* From = nullptr;  // not filled from the replies
    TFacebookPictureList Pictures;
    void FromJSON(const QJsonObject& O);
};
using TFacebookAlbumList = TFacebookList<TFacebookAlbum>;

enum class TFaceBookGender { fbMale, fbFemale };

struct TFacebookFeedItem;
using TFeed = TFacebookList<TFacebookFeedItem>;

struct TFacebookProfile {
    TFacebookProfile();
    ~TFacebookProfile();

    QString FullName, LastName, FirstName, MiddleName, Link, ID, Email, BirthDay, Locale, UserName, ImageURL;
    QString RelationShip, Website;
    TFaceBookGender Gender = TFaceBookGender::fbFemale;  // anything but "male"
    bool Verified = false;
    int TimeZone = -1;  // -1 when the reply has none
    TDateTime UpdatedTime = 0;
    TFacebookObject Location, SignificantOther, HomeTown;
    TFacebookObjectList Likes;
    TFeed Feed;
    TFacebookAlbumList Albums;

    // PictureHost is the Graph API's host: a profile with a user name gets the address of its
    // picture there. Raises EConvertError when "timezone" is there but not an integer.
    void FromJSON(const QJsonObject& O, const QString& PictureHost);
};
using TFacebookProfileList = TFacebookList<TFacebookProfile>;

struct TFacebookComment {
    QString ID, Text;
    TDateTime CreatedTime = 0;
    TFacebookProfile User;
    TFacebookProfileList Likes;
    bool UserLikes = false;  // kept when the reply does not say
    void FromJSON(const QJsonObject& O, const QString& PictureHost);
};
using TFacebookCommentList = TFacebookList<TFacebookComment>;

struct TFacebookFeedItem {
    TFacebookProfile User;
    QString ID, Text, Summary, Story, ImageURL, Link, Caption, Description, ObjectID;
    TDateTime CreatedTime = 0, UpdatedTime = 0;
    TFacebookProfileList Likes, ToUsers;
    TFacebookCommentList Comments;

    // Copies the text and the ID only.
    void Assign(const TFacebookFeedItem& Source);
    // The lists of likes, comments and addressees are replaced when the reply has them.
    void FromJSON(const QJsonObject& O, const QString& PictureHost);
};

} // namespace sharing
