/*
 * Turns the JSON objects of the service's replies into profile and status records, and copies such
 * records field by field. The two types read each other: a profile hands its "status" object to
 * the status record it owns, and a status hands its "user" object to the profile inside it. Small
 * helpers settle what null, a wrong type or a missing date becomes, so both readers treat them
 * alike.
 */
#include "sharing/twitter/twitterdata.h"

#include "sharing/cloudencoding.h"
#include "sharing/cloudjson.h"

namespace sharing {

namespace {

// The service sends null for a text it does not have ("url", "time_zone", the screen name a status
// answers): that is an empty text, never "null".
QString Prop(const QJsonObject& O, const char* Name) {
    return O.value(QLatin1String(Name)).isNull() ? QString() : GetJSONProp(O, QLatin1String(Name));
}

// Only a JSON true counts: a missing pair, null, 1 or the text "true" gives false.
bool IsTrue(const QJsonObject& O, const char* Name) { return O.value(QLatin1String(Name)) == QJsonValue(true); }

// A whole number of 64 bits; 0 for anything else (null when a status answers nobody).
int64_t Int64Prop(const QJsonObject& O, const char* Name) {
    return platform::ParseInt(Prop(O, Name).toStdString()).value_or(0);
}

// Without the pair Into keeps its earlier value, so a record read twice can hold on to its old
// date.
void ReadCreatedAt(const QJsonObject& O, TDateTime& Into) {
    if (O.contains(QStringLiteral("created_at")))
        Into = LongDateStrToDateTime(Prop(O, "created_at"));
}

} // namespace

// A status holds its User by value, so that profile must be a reference: if it made a status too,
// each would construct the other without end.
TTwitterProfile::TTwitterProfile(bool Reference) {
    if (!Reference)
        Status = std::make_unique<TTWitterStatus>();
}

// Defined here because the header has only declared TTWitterStatus at that point, and unique_ptr
// needs the whole type to delete it.
TTwitterProfile::~TTwitterProfile() = default;

void TTwitterProfile::Assign(const TTwitterProfile& Source) {
    ID = Source.ID;
    FollowersCount = Source.FollowersCount;
    ListedCount = Source.ListedCount;
    FriendsCount = Source.FriendsCount;
    FavoritesCount = Source.FavoritesCount;
    StatusCount = Source.StatusCount;
    ScreenName = Source.ScreenName;
    Name = Source.Name;
    Location = Source.Location;
    ImageUrl = Source.ImageUrl;
    URL = Source.URL;
    Description = Source.Description;
    TimeZone = Source.TimeZone;
    CreatedAt = Source.CreatedAt;
    GeoEnabled = Source.GeoEnabled;
    IsProtected = Source.IsProtected;
    // No record is made or dropped: when either side is a reference, the target's Status stays as
    // it was.
    if (Status && Source.Status)
        Status->Assign(*Source.Status);
}

void TTwitterProfile::FromJSON(const QJsonObject& O) {
    ScreenName = Prop(O, "screen_name");
    Name = Prop(O, "name");
    Location = Prop(O, "location");
    Description = Prop(O, "description");
    ImageUrl = Prop(O, "profile_image_url");
    ListedCount = StrToIntT(Prop(O, "listed_count"));
    FollowersCount = StrToIntT(Prop(O, "followers_count"));
    FriendsCount = StrToIntT(Prop(O, "friends_count"));
    StatusCount = StrToIntT(Prop(O, "statuses_count"));
    URL = Prop(O, "url");
    GeoEnabled = IsTrue(O, "geo_enabled");
    IsProtected = IsTrue(O, "protected");
    TimeZone = Prop(O, "time_zone");
    ReadCreatedAt(O, CreatedAt);
    // A status's author has no Status, so the nesting ends there whatever the reply holds.
    if (Status && O.contains(QStringLiteral("status")))
        Status->FromJSON(O.value(QStringLiteral("status")).toObject());
}

void TTWitterStatus::Assign(const TTWitterStatus& From) {
    Favorited = From.Favorited;
    Source = From.Source;
    InReplyToScreenName = From.InReplyToScreenName;
    Text = From.Text;
    ID = From.ID;
    InReplyToID = From.InReplyToID;
    InReplyToStatusID = From.InReplyToStatusID;
    CreatedAt = From.CreatedAt;
}

void TTWitterStatus::FromJSON(const QJsonObject& O) {
    Text = Prop(O, "text");
    Favorited = IsTrue(O, "favorited");
    ID = StrToInt64T(Prop(O, "id_str"));
    Source = Prop(O, "source");
    InReplyToID = Int64Prop(O, "in_reply_to_user_id");
    InReplyToStatusID = Int64Prop(O, "in_reply_to_status_id");
    InReplyToScreenName = Prop(O, "in_reply_to_screen_name");
    ReadCreatedAt(O, CreatedAt);
    if (O.contains(QStringLiteral("user")))
        User.FromJSON(O.value(QStringLiteral("user")).toObject());
}

} // namespace sharing
