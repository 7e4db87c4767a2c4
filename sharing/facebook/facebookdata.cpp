/*
 * Turns the JSON objects of Graph API replies into records. Each FromJSON copies the plain texts
 * through Prop and hands nested objects to the FromJSON of their own type, so one feed item brings
 * its sender, addressees, likes and comments with it. Texts are overwritten on every read, while
 * dates, nested records and nested lists keep their old value when the reply lacks the pair. That
 * matters when a record is read a second time. The host for picture addresses is passed down
 * through the nested reads.
 */
#include "sharing/facebook/facebookdata.h"

#include "platform/rtl/rtlerrors.h"
#include "sharing/cloudjson.h"

namespace sharing {

namespace {

QString Prop(const QJsonObject& O, const char* Name) { return GetJSONProp(O, QLatin1String(Name)); }

void ReadTime(const QJsonObject& O, const char* Name, TDateTime& Into) {
    if (O.contains(QLatin1String(Name)))
        Into = IsoToDateTime(Prop(O, Name));
}

// The "data" array of the object under Name, when the reply has that pair: the list is replaced.
template <typename T, typename F>
void ReadNestedData(const QJsonObject& O, const char* Name, TFacebookList<T>& List, F Read) {
    // A missing pair keeps the list, but a pair of another shape empties it: {"likes": 5} has no
    // "data" array, so the list is cleared and nothing is added.
    if (!O.contains(QLatin1String(Name)))
        return;
    List.Clear();
    AppendEach(List, O.value(QLatin1String(Name)).toObject().value(QStringLiteral("data")).toArray(), Read);
}

void ReadFrom(const QJsonObject& O, TFacebookProfile& User, const QString& PictureHost) {
    if (O.contains(QStringLiteral("from")))
        User.FromJSON(O.value(QStringLiteral("from")).toObject(), PictureHost);
}

auto ProfileReader(const QString& PictureHost) {
    // The host is captured by value, so the reader does not depend on the caller's string staying
    // alive.
    return [PictureHost](TFacebookProfile& Profile, const QJsonObject& O) { Profile.FromJSON(O, PictureHost); };
}

} // namespace

void TFacebookObject::FromJSON(const QJsonObject& O) {
    ID = Prop(O, "id");
    Name = Prop(O, "name");
}

void TFacebookPicture::FromJSON(const QJsonObject& O) {
    ID = Prop(O, "id");
    Caption = Prop(O, "name");
    Link = Prop(O, "link");
    ImageURL = Prop(O, "picture");
    ReadTime(O, "created_time", CreatedTime);
}

void TFacebookAlbum::FromJSON(const QJsonObject& O) {
    ID = Prop(O, "id");
    Title = Prop(O, "name");
    CoverPhotoID = Prop(O, "cover_photo");
    Link = Prop(O, "link");
    Description = Prop(O, "description");
    ReadTime(O, "created_time", CreatedTime);
    ReadTime(O, "updated_time", UpdatedTime);
}

// Constructor and destructor are defined here because the header declares the profile, with its
// feed list, before TFacebookFeedItem is complete, and destroying the list needs the complete
// type.
TFacebookProfile::TFacebookProfile() = default;
TFacebookProfile::~TFacebookProfile() = default;

void TFacebookProfile::FromJSON(const QJsonObject& O, const QString& PictureHost) {
    FullName = Prop(O, "name");
    FirstName = Prop(O, "first_name");
    LastName = Prop(O, "last_name");
    MiddleName = Prop(O, "middle_name");
    Link = Prop(O, "link");
    ID = Prop(O, "id");
    Gender = Prop(O, "gender") == QLatin1String("male") ? TFaceBookGender::fbMale : TFaceBookGender::fbFemale;
    UserName = Prop(O, "username");
    // Without a user name ImageURL keeps what it had.
    if (!UserName.isEmpty())
        ImageURL = QStringLiteral("http://") + PictureHost + QLatin1Char('/') + UserName + QStringLiteral("/picture");
    BirthDay = Prop(O, "birthday");
    Email = Prop(O, "email");
    Website = Prop(O, "website");
    RelationShip = Prop(O, "relationship_status");
    // StrToInt can raise here. The names, ID and texts above are already set by then, while the
    // locale, the date and the nested objects below are not.
    TimeZone = O.contains(QStringLiteral("timezone")) ? platform::StrToInt(Prop(O, "timezone").toStdString()) : -1;
    Locale = Prop(O, "locale");
    Verified = Prop(O, "verified") == QLatin1String("true");
    ReadTime(O, "updated_time", UpdatedTime);
    // A pair that is there but null reads as an empty object and so clears ID and Name; a missing
    // pair keeps them. The two objects below behave the same way.
    if (O.contains(QStringLiteral("location")))
        Location.FromJSON(O.value(QStringLiteral("location")).toObject());
    if (O.contains(QStringLiteral("hometown")))
        HomeTown.FromJSON(O.value(QStringLiteral("hometown")).toObject());
    if (O.contains(QStringLiteral("significant_other")))
        SignificantOther.FromJSON(O.value(QStringLiteral("significant_other")).toObject());
}

void TFacebookComment::FromJSON(const QJsonObject& O, const QString& PictureHost) {
    ID = Prop(O, "id");
    Text = Prop(O, "message");
    ReadTime(O, "created_time", CreatedTime);
    // Only a JSON true counts; the text "true" or the number 1 gives false.
    if (O.contains(QStringLiteral("user_likes")))
        UserLikes = O.value(QStringLiteral("user_likes")) == QJsonValue(true);
    ReadFrom(O, User, PictureHost);
}

void TFacebookFeedItem::Assign(const TFacebookFeedItem& Source) {
    Text = Source.Text;
    ID = Source.ID;
}

void TFacebookFeedItem::FromJSON(const QJsonObject& O, const QString& PictureHost) {
    Text = Prop(O, "message");
    ID = Prop(O, "id");
    ImageURL = Prop(O, "picture");
    Link = Prop(O, "link");
    Summary = Prop(O, "name");
    Caption = Prop(O, "caption");
    Description = Prop(O, "description");
    ReadTime(O, "created_time", CreatedTime);
    ReadTime(O, "updated_time", UpdatedTime);
    Story = Prop(O, "story");
    ObjectID = Prop(O, "object_id");
    ReadNestedData(O, "likes", Likes, ProfileReader(PictureHost));
    // Comments get a reader of their own because their records are not profiles; each one reads
    // its author through ReadFrom.
    ReadNestedData(O, "comments", Comments, [&PictureHost](TFacebookComment& Comment, const QJsonObject& C) {
        Comment.FromJSON(C, PictureHost);
    });
    ReadNestedData(O, "to", ToUsers, ProfileReader(PictureHost));
    ReadFrom(O, User, PictureHost);
}

} // namespace sharing
