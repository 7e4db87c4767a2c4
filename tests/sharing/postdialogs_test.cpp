// The posting dialogs against the fake service, offscreen: connecting from the stored tokens (or
// after a refresh), the album list, uploads on OK, failures reported with the dialog left open,
// and the user's photos unchanged. The sign-in window cases run under Xvfb.
#include "sharing/flickr/cloudflickr.h"
#include "sharing/flickr/flickrdlg.h"
#include "sharing/picasa/cloudpicasa.h"
#include "sharing/picasa/picasadlg.h"
#include "sharing/sendprogressdlg.h"

#include "app/viewer/preparedphotos.h"
#include "app/thumbnails/thumbnailtask.h"
#include "servicefixture.h"
#include "tests/app/projectfolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace sharing;
using sharingtest::RequestsTo;
using sharingtest::TFakeService;

namespace {

// The text of the visible message box of that object name; empty while there is none.
QString Shown(const QString& ObjectName) {
    // A message box is a window of its own even when it has a parent, so it is found among the
    // top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == ObjectName && box->isVisible())
            return box->text();
    return {};
}

// Gives the posting dialogs a project, settings that lead to the fake service and an account of
// their own. Open does not return until the dialog is closed, so a test hands Drive a list of
// steps that a timer works through meanwhile, and checks results, messages, stored tokens and
// recorded requests afterwards.
class PostDialog : public apptest::TProjectFolder {
protected:
    void SetUp() override {
        TProjectFolder::SetUp();
        app::InitThumbnails();
        Project();
        // ForBrowser is virtual and is asked here, not in a constructor, where the answer of a
        // derived fixture would not be used yet.
        settings = std::make_unique<sharingtest::TServiceSettings>(ForBrowser());
        // The service numbers albums per client id. With a fresh one the first album of a test is
        // a1 and the second a2, and the upload paths checked below rely on that.
        clientId = sharingtest::FreshAccount(QStringLiteral("dlg-"));
        settings->Set(QStringLiteral("Services\\Picasa\\App"), QStringLiteral("Key"), clientId);
        settings->Set(QStringLiteral("Services\\Picasa\\App"), QStringLiteral("Secret"), QStringLiteral("dlg-secret"));
        settings->Set(QStringLiteral("Services\\Flickr\\App"), QStringLiteral("Key"), QStringLiteral("flickr-key"));
        settings->Set(QStringLiteral("Services\\Flickr\\App"), QStringLiteral("Secret"),
                      QString::fromLatin1(sharingtest::kConsumerSecret));
    }
    void TearDown() override {
        // A box a test left open would otherwise still be found by Shown in the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
        // No event loop runs at this point, so objects waiting for deleteLater would stay alive.
        // They are deleted here, while the settings and the thumbnails still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Dropped before the base class clears up the project; the order is the reverse of SetUp.
        settings.reset();
        app::FinalizeThumbnails();
        TProjectFolder::TearDown();
    }
    // Passed on to the service settings by SetUp; the fixture for the sign-in window answers true.
    virtual bool ForBrowser() const { return false; }

    // Puts tokens in place as an earlier sign-in would have left them, so that a dialog can
    // connect without one. The string is made by TCloudBase itself, which keeps the test free of
    // its format. A failed check ends this helper alone, not the test that called it.
    void StoreTokens(const QString& Service, const QString& Access, const QString& Secret, const QString& Refresh) {
        TCloudBase tokens;
        tokens.Token_Access = Access;
        tokens.Token_Access_Secret = Secret;
        tokens.Token_Refresh = Refresh;
        // The namespace is needed: inside the class the plain name would find this method, not the
        // function that stores.
        ASSERT_TRUE(sharing::StoreTokens(Service, tokens.TokensAsString()));
    }
    // Reads the stored string back into a client object, so that tests can compare single tokens.
    std::unique_ptr<TCloudBase> Stored(const QString& Service) {
        auto tokens = std::make_unique<TCloudBase>();
        tokens->SetTokensAsString(StoredTokens(Service));
        return tokens;
    }
    // Creates the album at the service through a client of its own. Since it has the same client
    // id as the dialog's settings, the dialog will find the album in its list.
    void MakeAlbum(const QString& Title) {
        TAdvPicasa picasa;
        picasa.App.Key = clientId;
        picasa.Token_Access = QStringLiteral("ya-access");
        TPicasaAlbum album;
        album.Title = Title;
        ASSERT_TRUE(picasa.CreateAlbum(&album));
    }

    // Runs the dialog; each step is asked from the event loop until it answers true, then the
    // next. The dialog's result, or -1 when the steps did not end it.
    int Drive(TPostDialog& Dialog, const std::function<int()>& Open, std::vector<std::function<bool()>> Steps) {
        // The timer's handler works on these variables by reference. That holds because Open
        // returns before they go out of scope, and the timer goes with them.
        size_t step = 0;
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // One step is asked per tick. A step that answers false is asked again 20 ms later, so
            // whatever it does before answering false may happen many times.
            if (step < Steps.size() && Steps[step]())
                ++step;
            // A generous bound so that a broken dialog fails the test instead of hanging it.
            if (++ticks > 3000 && Dialog.isVisible()) {
                // 3000 ticks of 20 ms make about a minute. The failure names the step that never
                // answered true, counted from zero.
                ADD_FAILURE() << "the dialog stayed open at step " << step;
                // Ends the dialog's own event loop, so that Open returns and the test can go on.
                Dialog.SetModalResult(app::mrCancel);
            }
        });
        timer.start(20);
        // Blocks until the dialog is closed. The timer keeps firing from the event loop that runs
        // inside.
        const int result = Open();
        // Past the bound the answer is -1 whatever the dialog said, so that a forced cancel cannot
        // pass for the mrCancel a test expects.
        return ticks > 3000 ? -1 : result;
    }
    // The dialog is connected and its popup gone.
    static bool Ready(const TPostDialog& Dialog) { return Dialog.Connected() && !SendProgressDialog(); }
    // From the event loop, not from the step: a click that opens an input box waits in it, and the
    // steps must go on meanwhile.
    static std::function<bool()> Click(QPushButton* Button) {
        return [Button] {
            // The button is also the context of the call, so the click is dropped if the button is
            // destroyed first. The step answers true before the click has happened; when its
            // effect matters, the following step has to wait for it.
            QTimer::singleShot(0, Button, [Button] { Button->click(); });
            return true;
        };
    }
    static int TempCopies() {
        // Hidden files count too. Zero after a dialog has closed means that no prepared copy was
        // left behind.
        return int(QDir(app::PreparedPhotosFolder()).entryList(QDir::Files | QDir::Hidden).size());
    }

    // A pointer, because the settings are made in SetUp, once ForBrowser can be asked, and dropped
    // in TearDown at a fixed point.
    std::unique_ptr<sharingtest::TServiceSettings> settings;
    QString clientId;
};

} // namespace

TEST_F(PostDialog, PicasaUploadsIntoTheChosenAlbumFromStoredOrRefreshedTokens) {
    // Made before the dialog opens. The steps can then tell from a count of 1 that the list has
    // arrived.
    MakeAlbum(QStringLiteral("Holiday"));
    const QStringList photos{settings->Photo(QStringLiteral("one.jpg")), settings->Photo(QStringLiteral("two.png")),
                             settings->Photo(QStringLiteral("three.bmp"))};
    // Taken before any dialog runs and compared at the end, to show that the user's own files were
    // not written to.
    const auto before = settings->Checksums(photos);
    // The first token is accepted as it is and stays stored. The second is refused, so the dialog
    // must use the refresh token, and the new access token has to replace the expired one in the
    // store.
    const struct {
        const char* access;
        const char* expectStored;  // the access token stored afterwards
    } cases[] = {{"stored-access", "stored-access"}, {"expired-access", "ya-access-2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        StoreTokens(QStringLiteral("Picasa"), QLatin1String(c.access), {}, QStringLiteral("ya-refresh"));
        const int mark = TFakeService::Shared().Mark();
        TPicasaDialog dialog;
        // Being connected is not enough before OK is clicked: the album has to be in the box as
        // well, since that is where the photos go.
        const int result = Drive(dialog, [&] { return dialog.Open(photos); },
                                 {[&] { return Ready(dialog) && dialog.cbAlbum->count() == 1; }, Click(dialog.btnOK)});
        EXPECT_EQ(result, app::mrOk);
        EXPECT_EQ(dialog.cbAlbum->itemText(0), QStringLiteral("Holiday"));
        EXPECT_EQ(dialog.Picasa()->AuthForm(), nullptr);  // no sign-in window
        // One upload per photo, all of them into the chosen album.
        EXPECT_EQ(RequestsTo(mark, QStringLiteral("/data/feed/api/user/default/albumid/a1")).size(), 3);
        EXPECT_EQ(Stored(QStringLiteral("Picasa"))->Token_Access, QLatin1String(c.expectStored));
        // The refresh token has to survive in both cases, also when a new access token was stored
        // beside it.
        EXPECT_EQ(Stored(QStringLiteral("Picasa"))->Token_Refresh, QStringLiteral("ya-refresh"));
    }
    EXPECT_EQ(settings->Checksums(photos), before);
    EXPECT_EQ(TempCopies(), 0);
}

TEST_F(PostDialog, PicasaReportsFailedUploadsAndStaysOpen) {
    MakeAlbum(QStringLiteral("Holiday"));
    // No refresh token is stored: the access token is accepted, so none is needed.
    StoreTokens(QStringLiteral("Picasa"), QStringLiteral("stored-access"), {}, {});
    const QStringList photos{settings->Photo(QStringLiteral("good.jpg")), settings->Photo(QStringLiteral("fail-upload.jpg"))};
    const auto before = settings->Checksums(photos);
    TPicasaDialog dialog;
    QString message;
    const int result = Drive(dialog, [&] { return dialog.Open(photos); },
                             {[&] { return Ready(dialog) && dialog.cbAlbum->count() == 1; },
                              [&] {
                                  // With copies the service would get other files than the user's;
                                  // at this setting the originals themselves are refused.
                                  dialog.cbImageSize->setCurrentIndex(0);  // unchanged: the user's own files go
                                  return true;
                              },
                              Click(dialog.btnOK),
                              [&] { return !(message = Shown(QStringLiteral("UploadFailed"))).isEmpty(); },
                              [&] { return dialog.isVisible(); }, Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    // The count covers both photos, but the list names just the refused one, by its full path.
    EXPECT_EQ(message,
              QStringLiteral("1 photo of 2 could not be uploaded.\n\nPicasa did not take these photos:\n") + photos[1])
        << message.toStdString();
    EXPECT_EQ(settings->Checksums(photos), before);
}

// A photo that could not be read counts as one not uploaded, and the message names it.
TEST_F(PostDialog, PicasaNamesThePhotosItCouldNotRead) {
    MakeAlbum(QStringLiteral("Holiday"));
    StoreTokens(QStringLiteral("Picasa"), QStringLiteral("stored-access"), {}, {});
    const QString good = settings->Photo(QStringLiteral("good.jpg"));
    // Written next to the readable photo, under a name that makes it look like a picture.
    QFile noise(QFileInfo(good).path() + QStringLiteral("/notes.bmp"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    // 64 equal bytes are no bitmap, whatever the extension says.
    noise.write(QByteArray(64, '\x5a'));
    noise.close();
    TPicasaDialog dialog;
    QString message;
    const int result = Drive(dialog, [&] { return dialog.Open({good, noise.fileName()}); },
                             {[&] { return Ready(dialog) && dialog.cbAlbum->count() == 1; }, Click(dialog.btnOK),
                              [&] { return !(message = Shown(QStringLiteral("UploadFailed"))).isEmpty(); },
                              [&] { return dialog.isVisible(); }, Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    // The heading differs from that for refused photos: this one was left out before anything was
    // sent, and the reason follows its path.
    EXPECT_EQ(message, QStringLiteral("1 photo of 2 could not be uploaded.\n\nThese photos were left out:\n") + noise.fileName() +
                           QStringLiteral(" could not be read."))
        << message.toStdString();
    EXPECT_EQ(TempCopies(), 0);
}

TEST_F(PostDialog, PicasaMakesATypedAlbumAndNeverListsOneThatFailed) {
    MakeAlbum(QStringLiteral("Holiday"));
    StoreTokens(QStringLiteral("Picasa"), QStringLiteral("stored-access"), {}, {});
    const QStringList photos{settings->Photo(QStringLiteral("one.jpg"))};
    TPicasaDialog dialog;
    // Set by a step while the dialog runs, so that the requests of the refused first attempt are
    // not counted.
    int mark = 0;
    const int result = Drive(
        dialog, [&] { return dialog.Open(photos); },
        {[&] { return Ready(dialog) && dialog.cbAlbum->count() == 1; },
         [&] {
             // Typed into the box, not picked from it; a name that is not in the list makes the
             // dialog create the album.
             dialog.cbAlbum->setEditText(QStringLiteral("refuse-album"));
             return true;
         },
         Click(dialog.btnOK), [&] { return !Shown(QStringLiteral("AlbumFailed")).isEmpty(); },
         [&] {
             // The refused album must appear neither in the box nor in the client's list.
             // Otherwise the user could choose an album that does not exist.
             EXPECT_EQ(dialog.cbAlbum->count(), 1);
             EXPECT_EQ(dialog.Picasa()->Albums().Count(), 1);
             mark = TFakeService::Shared().Mark();
             // The second attempt runs in the same dialog, so a refusal must not keep the user
             // from trying another name.
             dialog.cbAlbum->setEditText(QStringLiteral("Ferien & Meer <2026>"));
             return true;
         },
         Click(dialog.btnOK)});
    EXPECT_EQ(result, app::mrOk);
    // The box now holds the album found at the start and the new one behind it; the refused name
    // is still absent.
    ASSERT_EQ(dialog.cbAlbum->count(), 2);
    EXPECT_EQ(dialog.cbAlbum->itemText(1), QStringLiteral("Ferien & Meer <2026>"));
    // Made as the second album of the account, and the photo went there.
    EXPECT_EQ(RequestsTo(mark, QStringLiteral("/data/feed/api/user/default/albumid/a2")).size(), 1);
}

TEST_F(PostDialog, PicasaNewAlbumKeepsTheBlanksOfItsName) {
    StoreTokens(QStringLiteral("Picasa"), QStringLiteral("stored-access"), {}, {});
    const QStringList photos{settings->Photo(QStringLiteral("one.jpg"))};
    TPicasaDialog dialog;
    // The input box of New, once it is up.
    auto answer = [](const QString& Text) {
        // The text is captured by value, because the returned step runs long after this call has
        // ended.
        return [Text] {
            // The input box is not there at once after the click on New. Until it is visible the
            // step answers false and is asked again.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* ask = qobject_cast<QInputDialog*>(w); ask && ask->isVisible()) {
                    EXPECT_FALSE(ask->textValue().isEmpty());  // a dated subject is proposed
                    ask->setTextValue(Text);
                    // Closes the input box and lets the click that is waiting in it go on.
                    ask->accept();
                    return true;
                }
            return false;
        };
    };
    // The first name is all blanks and must create nothing. The step after it waits until no modal
    // window but the dialog is left, so that the second click on New does not come while the first
    // is still being handled. The second name then makes the album, and OK uploads into it.
    const int result = Drive(dialog, [&] { return dialog.Open(photos); },
                             {[&] { return Ready(dialog); }, Click(dialog.btnNewAlbum), answer(QStringLiteral("   ")),
                              [&] { return !QApplication::activeModalWidget() || QApplication::activeModalWidget() == &dialog; },
                              Click(dialog.btnNewAlbum), answer(QStringLiteral("  Trip  ")),
                              [&] { return dialog.cbAlbum->count() == 1; }, Click(dialog.btnOK)});
    EXPECT_EQ(result, app::mrOk);
    // One album after two answers: the name of blanks made none.
    ASSERT_EQ(dialog.Picasa()->Albums().Count(), 1);
    // The blanks around a real name are kept, both at the album and in the box.
    EXPECT_EQ(dialog.Picasa()->Albums().Items(0)->Title, QStringLiteral("  Trip  "));
    EXPECT_EQ(dialog.cbAlbum->currentText(), QStringLiteral("  Trip  "));
    // The photo was added to the new album, although the album was not in the list when the dialog
    // opened.
    EXPECT_EQ(dialog.Picasa()->Albums().Items(0)->Photos.Count(), 1);
}

TEST_F(PostDialog, FlickrUploadsConvertedCopiesAndDeletesThem) {
    StoreTokens(QStringLiteral("Flickr"), QString::fromLatin1(sharingtest::kAccessToken),
                QString::fromLatin1(sharingtest::kAccessSecret), {});
    // Kept as the whole string, so that any change to the stored tokens would show, not just one
    // to the access token.
    const QString storedBefore = StoredTokens(QStringLiteral("Flickr"));
    const QStringList photos{settings->Photo(QStringLiteral("beach.jpg")), settings->Photo(QStringLiteral("map.bmp"))};
    const auto before = settings->Checksums(photos);
    const int mark = TFakeService::Shared().Mark();
    TFlickrDialog dialog;
    // There is no album to wait for here, so being connected is enough for OK.
    const int result = Drive(dialog, [&] { return dialog.Open(photos); }, {[&] { return Ready(dialog); }, Click(dialog.btnOK)});
    EXPECT_EQ(result, app::mrOk);
    const auto uploads = RequestsTo(mark, QStringLiteral("/services/upload/"));
    ASSERT_EQ(uploads.size(), 2);
    // The uploads come in the order the photos were given, and the JPEG keeps its name.
    EXPECT_TRUE(uploads[0].Body.contains("filename=\"beach.jpg\""));
    EXPECT_TRUE(uploads[1].Body.contains("filename=\"map.jpg\""));  // a converted copy
    // Both accepted photos are in the client's own list as well.
    EXPECT_EQ(dialog.Flickr()->PhotoStream().Count(), 2);
    EXPECT_EQ(dialog.Flickr()->AuthForm(), nullptr);
    EXPECT_EQ(StoredTokens(QStringLiteral("Flickr")), storedBefore);
    EXPECT_EQ(settings->Checksums(photos), before);
    EXPECT_EQ(TempCopies(), 0);
}

// The photos the stream never gets are counted and named: one deleted after it was chosen and
// bytes named as a photo, which would otherwise go as they are; the others go.
TEST_F(PostDialog, FlickrNamesThePhotosItCouldNotPrepare) {
    StoreTokens(QStringLiteral("Flickr"), QString::fromLatin1(sharingtest::kAccessToken),
                QString::fromLatin1(sharingtest::kAccessSecret), {});
    const QString good = settings->Photo(QStringLiteral("beach.jpg"));
    const QString gone = settings->Photo(QStringLiteral("gone.jpg"));
    // The extension is that of a format the service takes, so the name gives no hint that the
    // content is useless.
    QFile noise(QFileInfo(good).path() + QStringLiteral("/notes.jpg"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(64, '\x5a'));
    noise.close();
    const int mark = TFakeService::Shared().Mark();
    TFlickrDialog dialog;
    QString message;
    const int result = Drive(dialog, [&] { return dialog.Open({gone, good, noise.fileName()}); },
                             {[&] { return Ready(dialog); },
                              [&] { return QFile::remove(gone); },  // chosen, then deleted
                              Click(dialog.btnOK),
                              [&] { return !(message = Shown(QStringLiteral("UploadFailed"))).isEmpty(); },
                              Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    // Both photos are listed in the order they were chosen, each with its own reason. The readable
    // one between them is not mentioned.
    EXPECT_EQ(message, QStringLiteral("2 photos of 3 could not be uploaded.\n\nThese photos were left out:\n") + gone +
                           QStringLiteral(" could not be read.\n") + noise.fileName() + QStringLiteral(" could not be read."))
        << message.toStdString();
    const auto uploads = RequestsTo(mark, QStringLiteral("/services/upload/"));
    // One photo that cannot be read does not stop the others: the readable one still went, and it
    // went once.
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].Body.contains("filename=\"beach.jpg\""));
    EXPECT_EQ(TempCopies(), 0);
}

// Each photo the service did not take is named, among photos that went and photos that could not
// be read.
TEST_F(PostDialog, FlickrReportsFailedUploads) {
    StoreTokens(QStringLiteral("Flickr"), QString::fromLatin1(sharingtest::kAccessToken),
                QString::fromLatin1(sharingtest::kAccessSecret), {});
    const QString good = settings->Photo(QStringLiteral("beach.jpg"));
    // The fake refuses uploads that have "fail-upload" in their name.
    const QString refused = settings->Photo(QStringLiteral("fail-upload.jpg"));
    // The copy keeps the base name, so it is refused as well, but the message must name the bitmap
    // the user chose and not the copy.
    const QString refusedCopy = settings->Photo(QStringLiteral("map fail-upload.bmp"));  // goes as a converted copy
    QFile noise(QFileInfo(good).path() + QStringLiteral("/notes.jpg"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(64, '\x5a'));
    noise.close();
    // In the second case two photos are refused and one cannot be read, which makes 3 of 4. The
    // refused ones come first under their own heading, then the one left out; the photo that went
    // appears nowhere.
    const struct {
        const char* name;
        QStringList photos;
        QString message;
    } cases[] = {
        {"one photo, refused", {refused},
         QStringLiteral("1 photo of 1 could not be uploaded.\n\nFlickr did not take these photos:\n") + refused},
        {"refused among others", {good, refused, noise.fileName(), refusedCopy},
         QStringLiteral("3 photos of 4 could not be uploaded.\n\nFlickr did not take these photos:\n") + refused +
             QLatin1Char('\n') + refusedCopy + QStringLiteral("\n\nThese photos were left out:\n") + noise.fileName() +
             QStringLiteral(" could not be read.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a dialog of its own; the stored tokens serve both.
        TFlickrDialog dialog;
        QString message;
        const int result = Drive(dialog, [&] { return dialog.Open(c.photos); },
                                 {[&] { return Ready(dialog); }, Click(dialog.btnOK),
                                  [&] { return !(message = Shown(QStringLiteral("UploadFailed"))).isEmpty(); },
                                  Click(dialog.btnCancel)});
        EXPECT_EQ(result, app::mrCancel);
        EXPECT_EQ(message, c.message) << message.toStdString();
        // Copies must be deleted after a refusal too, not just after an upload that went through.
        EXPECT_EQ(TempCopies(), 0);
    }
}

// Without network the dialog says so in the user's words and stays, its photos shown; OK then
// connects again.
TEST_F(PostDialog, FlickrWithoutNetworkSaysSoAndConnectsAgainOnOK) {
    StoreTokens(QStringLiteral("Flickr"), QString::fromLatin1(sharingtest::kAccessToken),
                QString::fromLatin1(sharingtest::kAccessSecret), {});
    // Both groups of settings are changed together. With just one of them switched, part of the
    // requests would still reach the fake service.
    const auto setPort = [&](int Port) {
        for (const char* service : {"Flickr", "FlickrAPI"})
            settings->Set(QStringLiteral("Services\\%1\\Endpoint").arg(QLatin1String(service)), QStringLiteral("Port"),
                          QString::number(Port));
    };
    // Nothing listens on this port, so connecting fails as it would without a network. It has to
    // be set before the dialog opens and starts to connect.
    setPort(TFakeService::ClosedPort());
    const QStringList photos{settings->Photo(QStringLiteral("beach.jpg"))};
    TFlickrDialog dialog;
    QString message;
    bool okWhileOffline = false;
    // The progress window must be gone as well, so that the next step sees the dialog as the user
    // is left with it.
    const int result = Drive(dialog, [&] { return dialog.Open(photos); },
                             {[&] { return !(message = Shown(QStringLiteral("ServiceFailed"))).isEmpty() && !SendProgressDialog(); },
                              [&] {
                                  // Noted here and checked after Drive, because the state while
                                  // offline is gone by then. OK has to stay enabled, as it is the
                                  // way to connect again.
                                  okWhileOffline = dialog.btnOK->isEnabled() && !dialog.Connected() && dialog.isVisible();
                                  // The message is closed before OK is clicked, as a user would
                                  // do.
                                  for (QWidget* w : QApplication::topLevelWidgets())
                                      if (qobject_cast<QMessageBox*>(w))
                                          w->close();
                                  // The port is put right before the click, so that the new
                                  // attempt reaches the service.
                                  setPort(TFakeService::Shared().HttpsPort());
                                  return true;
                              },
                              Click(dialog.btnOK), [&] { return Ready(dialog); }, Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Flickr cannot be reached: there is no network connection"))) << message.toStdString();
    // A missing network must not be answered with a hint to enter the application key, which is
    // already set.
    EXPECT_FALSE(message.contains(QStringLiteral("Services\\Flickr\\App"))) << "the key is entered";
    EXPECT_TRUE(okWhileOffline);
    EXPECT_TRUE(dialog.Connected());
}

TEST_F(PostDialog, ABusyCallbackPortLeavesNoTokens) {
    // Holds the port that the sign-in's own listener needs. The server has to live until the
    // dialog is closed, or the port would become free again.
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, quint16(settings->GooglePort)));
    // No tokens were stored for this test, so the dialog has to start a sign-in and with it the
    // listener.
    const QStringList photos{settings->Photo(QStringLiteral("one.jpg"))};
    TPicasaDialog dialog;
    // Picasa() is tested for null before the rest, since the steps may run before the dialog has
    // made its client.
    const int result = Drive(dialog, [&] { return dialog.Open(photos); },
                             {[&] { return !SendProgressDialog() && dialog.Picasa() && !dialog.Connected(); },
                              [&] {
                                  // The listener's error is shown; the dialog cannot post.
                                  for (QWidget* w : QApplication::topLevelWidgets())
                                      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                                          return box->text().contains(QStringLiteral("Could not bind"));
                                  // No message box is up yet, so the step is asked again on the
                                  // next tick.
                                  return false;
                              },
                              Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    EXPECT_FALSE(dialog.Connected());  // OK would only try to connect again
    // A sign-in that never began must not leave anything that the next dialog would take for
    // tokens.
    EXPECT_TRUE(StoredTokens(QStringLiteral("Picasa")).isEmpty());
}

namespace {

// Runs the same dialogs with the real sign-in window. That needs an embedded browser, so these
// tests are skipped on other display platforms.
class SignInWindowPostDialog : public PostDialog {
protected:
    void SetUp() override {
        // The skip leaves SetUp at this point, before the base fixture is set up, and the test
        // body is not run.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the embedded browser needs an X display (Xvfb)";
        PostDialog::SetUp();
    }
    bool ForBrowser() const override { return true; }
};

} // namespace

TEST_F(SignInWindowPostDialog, PicasaSignsInStoresTheTokensAndListsAlbums) {
    // Replaces the fresh client id from SetUp by one whose sign-in the fake lets through. No
    // tokens are stored, so the dialog cannot connect without the window.
    settings->Set(QStringLiteral("Services\\Picasa\\App"), QStringLiteral("Key"), QStringLiteral("good-client"));
    const QStringList photos{settings->Photo(QStringLiteral("one.jpg"))};
    TPicasaDialog dialog;
    // Nobody operates the page: the step just waits until the sign-in has gone through. Cancelling
    // afterwards shows that the tokens are stored on connecting and not first on OK.
    const int result = Drive(dialog, [&] { return dialog.Open(photos); }, {[&] { return Ready(dialog); }, Click(dialog.btnCancel)});
    EXPECT_EQ(result, app::mrCancel);
    EXPECT_EQ(Stored(QStringLiteral("Picasa"))->Token_Access, QStringLiteral("ya-access"));
    EXPECT_EQ(Stored(QStringLiteral("Picasa"))->Token_Refresh, QStringLiteral("ya-refresh"));
}

TEST_F(SignInWindowPostDialog, FailedSignInsEndWithTheMessageAndNoTokens) {
    // The client id decides how the fake answers the sign-in. In all three cases the dialog has to
    // end by itself with the message of its service.
    const struct {
        const char* service;
        const char* client;
        const char* message;
    } cases[] = {{"Picasa", "wrong-state", "Can not connect to Picasa"},
                 {"Picasa", "refuse", "Can not connect to Picasa"},
                 {"Flickr", "refuse", "Can not connect to Flickr"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.client);
        const bool picasa = QLatin1String(c.service) == QLatin1String("Picasa");
        settings->Set(QStringLiteral("Services\\") + QLatin1String(c.service) + QStringLiteral("\\App"),
                      QStringLiteral("Key"), QLatin1String(c.client));
        const QStringList photos{settings->Photo(QStringLiteral("one.jpg"))};
        // The tests hold either dialog by the common base, but Open is called through the derived
        // types, hence the casts below.
        std::unique_ptr<TPostDialog> dialog;
        TCloudBase* client = nullptr;
        if (picasa)
            dialog = std::make_unique<TPicasaDialog>();
        else
            dialog = std::make_unique<TFlickrDialog>();
        // Counts the ticks on which the page is visible and no longer loading.
        int settled = 0;
        const int result = Drive(
            *dialog,
            [&] {
                return picasa ? static_cast<TPicasaDialog&>(*dialog).Open(photos)
                              : static_cast<TFlickrDialog&>(*dialog).Open(photos);
            },
            {[&] {
                 // A sign-in the client ignores stays open until the user closes it.
                 client = picasa ? static_cast<TCloudBase*>(static_cast<TPicasaDialog&>(*dialog).Picasa())
                                 : static_cast<TCloudBase*>(static_cast<TFlickrDialog&>(*dialog).Flickr());
                 // Asked again on each tick, because client and browser may not exist yet when the
                 // steps begin.
                 QWebEngineView* browser = client ? client->Browser() : nullptr;
                 if (!dialog->isVisible())
                     return true;
                 // More than 25 quiet ticks of 20 ms, about half a second, mean that the page will
                 // not move on by itself. The window is then closed as the user would do it, which
                 // lets the waiting sign-in end.
                 if (browser && browser->isVisible() && !browser->page()->isLoading() && ++settled > 25)
                     client->CloseAuthForm();
                 // This is the only step and it stays unanswered while the dialog is up, so it
                 // watches the whole sign-in.
                 return false;
             }});
        // No button was clicked: the failed sign-in closed the dialog.
        EXPECT_EQ(result, app::mrCancel);
        // The message is read after Open has returned, so it has to outlast the dialog it belongs
        // to.
        EXPECT_EQ(Shown(QStringLiteral("ConnectFailed")), QLatin1String(c.message));
        // Also with a wrong state or a refusal nothing may be stored, or the next dialog would try
        // to use it.
        EXPECT_TRUE(StoredTokens(QLatin1String(c.service)).isEmpty());
        // Otherwise the next case could find this box and pass on the message of the one before.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
    }
}
