// Copies of the photo-stream client's data: which fields a photo, set or gallery takes from
// another (and which it leaves), that a copy shares nothing with its source, and that copied
// photos belong to the list and client they were copied into.
#include "sharing/flickr/cloudflickr.h"

#include "servicefixture.h"
#include "tests/common/qtprinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

using namespace sharing;
using sharingtest::TFakeService;

namespace {

// Items comments with every field set; texts end in Mark, numbers grow with N.
void Fill(TFlickrComments& Comments, const QString& Mark, int N, int Items) {
    // Emptying first lets the same object be filled again: a second call with three items leaves
    // three, not the old ones plus three.
    Comments.Clear();
    for (int i = 0; i < Items; ++i) {
        const QString m = QStringLiteral("%1-%2").arg(Mark).arg(i);
        TFlickrComment* comment = Comments.Add();
        comment->ID = QStringLiteral("comment-") + m;
        comment->Author = QStringLiteral("author-") + m;
        comment->AuthorName = QStringLiteral("Name ") + m;
        comment->DateCreate = QStringLiteral("date-") + m;
        comment->Value = QStringLiteral("Text ") + m;
        // The tag grows with both N and the index, so items differ within a list and between
        // fills: N = 1 gives 20 and 21, N = 2 gives 40 and 41.
        comment->Tag = 20 * N + i;
    }
}

// Every field of the photo, with Items sizes, tags and comments.
void Fill(TFlickrPhoto& P, const QString& Mark, int N, int Items) {
    // The scalar fields carry the bare Mark, while list items add their index to it, so a value
    // shows which photo and which item it came from.
    P.ID = QStringLiteral("photo-") + Mark;
    P.Secret = QStringLiteral("secret-") + Mark;
    P.Owner = QStringLiteral("owner-") + Mark;
    P.Server = QStringLiteral("server-") + Mark;
    P.Title = QStringLiteral("Titel ") + Mark;
    P.Description = QStringLiteral("Beschreibung ") + Mark;
    P.Latitude = 10 + N;
    P.Longitude = 20 + N;
    P.Sizes.Clear();
    P.Tags.Clear();
    Fill(P.Comments, Mark, N, Items);
    for (int i = 0; i < Items; ++i) {
        const QString m = QStringLiteral("%1-%2").arg(Mark).arg(i);
        TFlickrSize* size = P.Sizes.Add();
        size->Size = QStringLiteral("label-") + m;
        // For N = 1 the second size is 101 by 51. Width and height use different factors, so a
        // copy that swapped them would show.
        size->Width = 100 * N + i;
        size->Height = 50 * N + i;
        size->URL = QStringLiteral("url-") + m;
        size->DownloadURL = QStringLiteral("download-") + m;
        TFlickrTag* tag = P.Tags.Add();
        tag->ID = QStringLiteral("tag-") + m;
        tag->Author = QStringLiteral("tagger-") + m;
        tag->Value = QStringLiteral("wert-") + m;
        tag->Tag = 10 * N + i;
    }
}

// Marks nest: photo 1 of a set marked "a" is filled with "a/1", and the second size of that photo
// ends in "a/1-1". The set's own comments use the set's mark directly.
void Fill(TFlickrSet& S, const QString& Mark, int N, int Items) {
    S.ID = QStringLiteral("set-") + Mark;
    S.Title = QStringLiteral("Satz ") + Mark;
    S.Description = QStringLiteral("Über ") + Mark;
    S.Primary = QStringLiteral("primary-") + Mark;
    S.Secret = QStringLiteral("secret-") + Mark;
    S.Server = QStringLiteral("server-") + Mark;
    S.Photos.Clear();
    for (int i = 0; i < Items; ++i)
        Fill(*S.Photos.Add(), QStringLiteral("%1/%2").arg(Mark).arg(i), N, Items);
    Fill(S.Comments, Mark, N, Items);
}

// Works like the set's Fill, with nested marks for the photos, but the gallery itself gets no
// comments here.
void Fill(TFlickrGallery& G, const QString& Mark, int N, int Items) {
    G.ID = QStringLiteral("gallery-") + Mark;
    G.Title = QStringLiteral("Galerie ") + Mark;
    G.Description = QStringLiteral("Türen ") + Mark;
    G.URL = QStringLiteral("https://example.org/") + Mark;
    G.Owner = QStringLiteral("owner-") + Mark;
    G.DateCreate = QStringLiteral("date-") + Mark;
    G.Photos.Clear();
    for (int i = 0; i < Items; ++i)
        Fill(*G.Photos.Add(), QStringLiteral("%1/%2").arg(Mark).arg(i), N, Items);
}

// What Assign does with a field: takes the source's value, keeps the target's, or (in items the
// copy makes anew) leaves it empty.
enum class TTakes { Copied, Kept, Empty };

// One expectation about one field: a label for failure messages, a reader and what Assign should
// do. The reader turns the value into text, so strings, numbers and list lengths can stand in one
// table and be compared alike.
template <typename T>
struct TRow {
    QString field;
    std::function<QString(const T&)> get;
    TTakes takes;
};

// The field of the list's item Index, or "<none>" when there is no such item.
template <typename L, typename F>
QString At(const L& List, int Index, F Field) {
    // A missing item has to read differently from an item whose field is empty, hence the marker
    // text. Only the upper end is checked, so Index must not be negative; the callers pass 0 or 1.
    return Index < List.Count() ? Field(*List.Items(Index)) : QStringLiteral("<none>");
}

// The two Text overloads let Field and Second read any string or numeric member the same way.
// Strings pass through unchanged.
QString Text(const QString& V) { return V; }
template <typename V>
    requires std::is_arithmetic_v<V>
QString Text(V Value) {
    // Floating-point values come out with six significant digits, which is enough for the whole
    // numbers Fill uses: latitudes 11 and 12 stay distinct.
    return QString::number(Value);
}

// Readers of a field, of a list's length, and of a field of a list's second item (the item the
// target lacks before the copy).
template <typename T, typename V>
std::function<QString(const T&)> Field(V T::*F) {
    // The member pointer is captured by value because the returned function outlives this call.
    return [F](const T& x) { return Text(x.*F); };
}
template <typename T, typename L>
std::function<QString(const T&)> Count(L T::*List) {
    return [List](const T& x) { return Text((x.*List).Count()); };
}
template <typename T, typename L, typename I, typename V>
std::function<QString(const T&)> Second(L T::*List, V I::*F) {
    return [List, F](const T& x) { return At(x.*List, 1, [F](const I& i) { return Text(i.*F); }); };
}

template <typename T>
void AddCommentRows(std::vector<TRow<T>>& Rows) {
    using C = TFlickrComment;
    // A pointer to member of T, so the same rows serve each type that has a Comments list; here
    // that is the photo and the set.
    const auto list = &T::Comments;
    // DateCreate is the exception among the comment's fields: the source holds "date-a-1", yet the
    // new comment is expected to have none.
    Rows.insert(Rows.end(), {
                                {"Comments.Count", Count(list), TTakes::Copied},
                                {"Comments[1].ID", Second(list, &C::ID), TTakes::Copied},
                                {"Comments[1].Author", Second(list, &C::Author), TTakes::Copied},
                                {"Comments[1].AuthorName", Second(list, &C::AuthorName), TTakes::Copied},
                                {"Comments[1].Value", Second(list, &C::Value), TTakes::Copied},
                                {"Comments[1].Tag", Second(list, &C::Tag), TTakes::Copied},
                                {"Comments[1].DateCreate", Second(list, &C::DateCreate), TTakes::Empty},
                            });
}

std::vector<TRow<TFlickrPhoto>> PhotoRows() {
    using P = TFlickrPhoto;
    // Kept rows pin down what a photo's Assign must leave alone: a target titled "Titel b" keeps
    // that title although the source has "Titel a". The lists are replaced, but a new size comes
    // without its DownloadURL.
    std::vector<TRow<P>> rows = {
        {"ID", Field(&P::ID), TTakes::Copied},
        {"Owner", Field(&P::Owner), TTakes::Copied},
        {"Secret", Field(&P::Secret), TTakes::Copied},
        {"Server", Field(&P::Server), TTakes::Kept},
        {"Title", Field(&P::Title), TTakes::Kept},
        {"Description", Field(&P::Description), TTakes::Kept},
        {"Latitude", Field(&P::Latitude), TTakes::Kept},
        {"Longitude", Field(&P::Longitude), TTakes::Kept},
        {"Sizes.Count", Count(&P::Sizes), TTakes::Copied},
        {"Sizes[1].Size", Second(&P::Sizes, &TFlickrSize::Size), TTakes::Copied},
        {"Sizes[1].Width", Second(&P::Sizes, &TFlickrSize::Width), TTakes::Copied},
        {"Sizes[1].Height", Second(&P::Sizes, &TFlickrSize::Height), TTakes::Copied},
        {"Sizes[1].URL", Second(&P::Sizes, &TFlickrSize::URL), TTakes::Copied},
        {"Sizes[1].DownloadURL", Second(&P::Sizes, &TFlickrSize::DownloadURL), TTakes::Empty},
        {"Tags.Count", Count(&P::Tags), TTakes::Copied},
        {"Tags[1].ID", Second(&P::Tags, &TFlickrTag::ID), TTakes::Copied},
        {"Tags[1].Author", Second(&P::Tags, &TFlickrTag::Author), TTakes::Copied},
        {"Tags[1].Value", Second(&P::Tags, &TFlickrTag::Value), TTakes::Copied},
        {"Tags[1].Tag", Second(&P::Tags, &TFlickrTag::Tag), TTakes::Copied},
    };
    AddCommentRows(rows);
    return rows;
}

// The rows of a photo in the list, prefixed with its place; Takes overrides theirs when set.
template <typename T>
void AddPhotoRows(std::vector<TRow<T>>& Rows, int Index, std::optional<TTakes> Takes = std::nullopt) {
    // Wraps each photo row into a row of the owning set or gallery. Without an override, Kept
    // turns into Empty, since a newly made photo has no earlier value to keep.
    for (const auto& row : PhotoRows()) {
        // A photo the copy makes anew has only what a photo's Assign takes.
        const TTakes takes = Takes ? *Takes : row.takes == TTakes::Kept ? TTakes::Empty : row.takes;
        // The reader is copied into the lambda, as the rows being looped over are a temporary that
        // is gone when the loop ends. At then picks the photo and hands it to that reader, so
        // "Photos[1].Sizes[1].URL" goes through two lookups.
        Rows.push_back({QStringLiteral("Photos[%1].").arg(Index) + row.field,
                        [Index, get = row.get](const T& x) { return At(x.Photos, Index, get); }, takes});
    }
}

std::vector<TRow<TFlickrSet>> SetRows() {
    using S = TFlickrSet;
    std::vector<TRow<S>> rows = {
        {"Title", Field(&S::Title), TTakes::Copied},
        {"Description", Field(&S::Description), TTakes::Copied},
        {"ID", Field(&S::ID), TTakes::Copied},
        {"Server", Field(&S::Server), TTakes::Copied},
        {"Primary", Field(&S::Primary), TTakes::Copied},
        {"Secret", Field(&S::Secret), TTakes::Copied},
        {"Photos.Count", Count(&S::Photos), TTakes::Copied},
    };
    AddCommentRows(rows);
    // Photo 1 is the one the target lacks beforehand, so its rows describe a photo made by the
    // copy: its ID is taken, its title stays empty.
    AddPhotoRows(rows, 1);
    return rows;
}

std::vector<TRow<TFlickrGallery>> GalleryRows() {
    using G = TFlickrGallery;
    // Photos.Count is Kept: a gallery with one photo that takes one with two still has one
    // afterwards. Unlike a comment's, the gallery's own DateCreate is copied.
    std::vector<TRow<G>> rows = {
        {"Title", Field(&G::Title), TTakes::Copied},
        {"Description", Field(&G::Description), TTakes::Copied},
        {"ID", Field(&G::ID), TTakes::Copied},
        {"DateCreate", Field(&G::DateCreate), TTakes::Copied},
        {"URL", Field(&G::URL), TTakes::Copied},
        {"Owner", Field(&G::Owner), TTakes::Copied},
        {"Photos.Count", Count(&G::Photos), TTakes::Kept},
    };
    AddPhotoRows(rows, 0, TTakes::Kept);  // the photos stay as they were
    return rows;
}

// Target (one item in each list) takes Source (two in each) and is checked row by row.
template <typename T>
void ExpectAssigned(T& Target, const T& Source, const std::vector<TRow<T>>& Rows) {
    // Holds the target's values in the order of Rows, so before[i] belongs to Rows[i]. It must be
    // complete before Assign runs, as the Kept rows are compared with it.
    std::vector<QString> before;
    for (const auto& row : Rows) {
        before.push_back(row.get(Target));
        // If source and target read the same, Copied and Kept could not be told apart and the row
        // would pass whatever Assign did. A failure leaves this function before the copy is made.
        ASSERT_NE(row.get(Source), before.back()) << row.field.toStdString() << ": the fixture cannot tell";
    }
    Target.Assign(Source);
    for (size_t i = 0; i < Rows.size(); ++i) {
        SCOPED_TRACE(Rows[i].field.toStdString());
        const QString now = Rows[i].get(Target);
        switch (Rows[i].takes) {
        case TTakes::Copied:
            EXPECT_EQ(now, Rows[i].get(Source));
            break;
        case TTakes::Kept:
            EXPECT_EQ(now, before[i]);
            break;
        case TTakes::Empty:
            EXPECT_TRUE(now.isEmpty() || now == QLatin1String("0")) << now.toStdString();
            break;
        }
    }
}

// All rows' values of the item, one text.
template <typename T>
QString Digest(const T& Item, const std::vector<TRow<T>>& Rows) {
    // Takes in the rows of all three kinds, so a later change to a kept or empty field shows as
    // well as one to a copied field. It sees only what the rows read: the counts and the chosen
    // items.
    QStringList values;
    for (const auto& row : Rows)
        values << row.get(Item);
    return values.join(QLatin1Char('|'));
}

class FlickrCopies : public testing::Test {
protected:
    // Declared before the clients, so it is set up before them and destroyed after them.
    sharingtest::TTestSettings settings;
    TAdvFlickr source, target;
};

} // namespace

TEST_F(FlickrCopies, AssignTakesTheFieldsOfEachKind) {
    {
        SCOPED_TRACE("photo");
        TFlickrPhoto* from = source.PhotoStream().Add();
        TFlickrPhoto* to = target.PhotoStream().Add();
        Fill(*from, QStringLiteral("a"), 1, 2);
        // The target differs in mark, in N and in list length, which gives each row a different
        // value on the two sides: Sizes.Count is 2 against 1, Latitude 11 against 12.
        Fill(*to, QStringLiteral("b"), 2, 1);
        ExpectAssigned(*to, *from, PhotoRows());
    }
    {
        SCOPED_TRACE("set");
        TFlickrSet* from = source.Sets().Add();
        TFlickrSet* to = target.Sets().Add();
        Fill(*from, QStringLiteral("a"), 1, 2);
        Fill(*to, QStringLiteral("b"), 2, 1);
        ExpectAssigned(*to, *from, SetRows());
    }
    {
        SCOPED_TRACE("gallery");
        TFlickrGallery* from = source.Galleries().Add();
        TFlickrGallery* to = target.Galleries().Add();
        Fill(*from, QStringLiteral("a"), 1, 2);
        Fill(*to, QStringLiteral("b"), 2, 1);
        ExpectAssigned(*to, *from, GalleryRows());
    }
}

TEST_F(FlickrCopies, CopiesShareNothingWithTheirSource) {
    // Held by pointer so that the source client can be destroyed in the middle of the test while
    // the copies live on.
    auto owner = std::make_unique<TAdvFlickr>();
    for (int i = 0; i < 2; ++i) {
        Fill(*owner->PhotoStream().Add(), QStringLiteral("stream%1").arg(i), 1, 2);
        Fill(*owner->Sets().Add(), QStringLiteral("set%1").arg(i), 1, 2);
        Fill(*owner->Galleries().Add(), QStringLiteral("gallery%1").arg(i), 1, 2);
    }
    // These three stand in no list and are tied to target, not to the client that is freed below.
    TFlickrPhoto photo(&target);
    TFlickrSet set(&target);
    TFlickrGallery gallery(&target);
    photo.Assign(*owner->PhotoStream().Items(0));
    set.Assign(*owner->Sets().Items(0));
    gallery.Assign(*owner->Galleries().Items(0));
    // A gallery's Assign leaves the photos out, so the list is copied by a call of its own;
    // otherwise gallery.Photos would have nothing to compare.
    gallery.Photos.Assign(owner->Galleries().Items(0)->Photos);
    target.PhotoStream().Assign(owner->PhotoStream());
    target.Sets().Assign(owner->Sets());
    target.Galleries().Assign(owner->Galleries());

    // Reads the copies afresh on each call and returns plain text, so an earlier result cannot
    // change along with the objects.
    const auto digest = [&] {
        QStringList all{Digest(photo, PhotoRows()), Digest(set, SetRows()), Digest(gallery, GalleryRows())};
        for (int i = 0; i < 2; ++i)
            all << Digest(*target.PhotoStream().Items(i), PhotoRows()) << Digest(*target.Sets().Items(i), SetRows())
                << Digest(*target.Galleries().Items(i), GalleryRows());
        return all.join(QLatin1Char('\n'));
    };
    const QString copied = digest();
    ASSERT_EQ(target.Sets().Count(), 2);
    ASSERT_EQ(gallery.Photos.Count(), 2);
    // Traced through Fill: set 0 has the mark "set0", its second photo "set0/1", and that photo's
    // second size "set0/1-1".
    EXPECT_EQ(set.Photos.Items(1)->Sizes.Items(1)->URL, QStringLiteral("url-set0/1-1"));

    // Every item of the source changed, then the source freed (the sanitizers see any read of it).
    for (int i = 0; i < 2; ++i) {
        // Three items instead of two and N = 9 alter counts, texts and numbers, so a shared list
        // shows in its length and a shared item in its values.
        Fill(*owner->PhotoStream().Items(i), QStringLiteral("changed"), 9, 3);
        Fill(*owner->Sets().Items(i), QStringLiteral("changed"), 9, 3);
        Fill(*owner->Galleries().Items(i), QStringLiteral("changed"), 9, 3);
    }
    // Compared once while the source still exists, to catch shared data that was changed, and
    // again after the reset, to catch data that went away with it.
    EXPECT_EQ(digest(), copied);
    owner.reset();
    EXPECT_EQ(digest(), copied);

    // Taking itself changes nothing.
    photo.Assign(photo);
    set.Assign(set);
    // An Assign that cleared its own list before reading the source would lose everything here,
    // because both are the same object.
    target.Sets().Assign(target.Sets());
    target.PhotoStream().Assign(target.PhotoStream());
    EXPECT_EQ(digest(), copied);
}

// Insert puts the new item at its place (an index past either end means that end), in a list of
// the client's and in a photo's own lists alike.
TEST_F(FlickrCopies, InsertedItemsTakeTheirPlace) {
    // Generic so that it serves both the photo list and the tag list; it needs only items with an
    // ID. The joined text checks order and length at once.
    const auto ids = [](const auto& list) {
        QStringList all;
        for (const auto& item : list)
            all << item->ID;
        return all.join(QLatin1Char(' '));
    };
    TFlickrPhotos& stream = source.PhotoStream();
    stream.Add()->ID = QStringLiteral("b");
    // The list grows as "a b", then "a b d" as index 2 equals the length, then "a b c d" as the
    // second Insert(2) pushes d back. 99 appends e and -1 puts 0 in front.
    stream.Insert(0)->ID = QStringLiteral("a");
    stream.Insert(2)->ID = QStringLiteral("d");
    stream.Insert(2)->ID = QStringLiteral("c");
    stream.Insert(99)->ID = QStringLiteral("e");
    stream.Insert(-1)->ID = QStringLiteral("0");
    EXPECT_EQ(ids(stream), QStringLiteral("0 a b c d e"));

    // Item 1 is photo "a", since "0" was inserted ahead of it.
    TFlickrTags& tags = stream.Items(1)->Tags;
    tags.Add()->ID = QStringLiteral("y");
    tags.Insert(0)->ID = QStringLiteral("x");
    EXPECT_EQ(ids(tags), QStringLiteral("x y"));
}

// A copied photo belongs to the list and client it was copied into: it is deleted through that
// client and leaves that list, while the source's photo stays where it was.
TEST(FlickrCopiesAtTheService, CopiedPhotosBelongToTheirNewListAndClient) {
    sharingtest::TServiceSettings settings;
    TAdvFlickr signedIn, refused;
    for (TAdvFlickr* client : {&signedIn, &refused}) {
        client->App.Key = QStringLiteral("flickr-key");
        client->App.Secret = QString::fromLatin1(sharingtest::kConsumerSecret);
        client->Token_Access = QString::fromLatin1(sharingtest::kAccessToken);
        client->Token_Access_Secret = QString::fromLatin1(sharingtest::kAccessSecret);
    }
    // Set after the loop, which gave both clients the same credentials. A copy that still used its
    // source's client would send its removal with this wrong secret instead of the signed-in
    // client's.
    refused.Token_Access_Secret = QStringLiteral("wrong");

    const struct {
        const char* list;
        // Finds the list anew on each call, so it also works after Assign has changed the client's
        // sets. The lambdas spell out the reference as return type; without it they would return a
        // list by value.
        std::function<TFlickrPhotos&(TAdvFlickr&)> photos;
        std::function<void()> copy;
    } cases[] = {
        {"stream", [](TAdvFlickr& c) -> TFlickrPhotos& { return c.PhotoStream(); },
         [&] { signedIn.PhotoStream().Assign(refused.PhotoStream()); }},
        {"set", [](TAdvFlickr& c) -> TFlickrPhotos& { return c.Sets().Items(0)->Photos; },
         [&] { signedIn.Sets().Assign(refused.Sets()); }},
    };
    // The set case reads Items(0) of this client, so one set must exist before the loop. The
    // signed-in client gets its set through the copy.
    refused.Sets().Add();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // The upload gives an ID that the service knows, which the later removal needs.
        TFlickrPhoto* uploaded = signedIn.UploadPhotoToStream(settings.Photo(QStringLiteral("copied.jpg")), {}, {});
        ASSERT_NE(uploaded, nullptr);
        c.photos(refused).Clear();
        // The source photo carries nothing but the ID. It is read from uploaded before the copy,
        // which in the stream case overwrites the list of the signed-in client.
        c.photos(refused).Add()->ID = uploaded->ID;
        c.copy();
        ASSERT_EQ(c.photos(signedIn).Count(), 1);
        TFlickrPhoto* copy = c.photos(signedIn).Items(0);
        // Equal pointers would mean that both lists hold the same object, and removing it from one
        // would then affect the other.
        ASSERT_NE(copy, c.photos(refused).Items(0));
        // After a successful removal copy is no longer in its list, so from here on only the
        // lists' lengths are checked.
        EXPECT_TRUE(copy->Remove());
        EXPECT_EQ(c.photos(signedIn).Count(), 0);
        EXPECT_EQ(c.photos(refused).Count(), 1);
    }
}
