#include "app/copyresize/filetasks.h"

#include "app/copyresize/processproperties.h"
#include "app/copyresize/transparentscale.h"
#include "Common/messagebus.h"
#include "copyfixture.h"
#include "imaging/j2kfixture.h"
#include "imaging/testcodecs.h"
#include "imaging/container/iedecodestop.h"
#include "imaging/io/ieio.h"
#include "metadata/exif_data.h"
#include "platform/rtl/exception.h"
#include "platform/rawnames.h"
#include "platform/rtl/filenamecodec.h"
#include "platform/ui/gettext.h"
#include "../guiapp.h"
#include "../testchild.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <new>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using copytest::Contents;
using copytest::MakePicture;
using copytest::Names;
using copytest::ReadPicture;

// The task messages as they reach the bus: "init 3", "file <path>", "refresh".
class TBusRecorder {
public:
    TBusRecorder() {
        common::MessageBus().Subscribe<app::TTaskProgressInit>(this, &TBusRecorder::Init);
        common::MessageBus().Subscribe<app::TTaskProgressFile>(this, &TBusRecorder::File);
        common::MessageBus().Subscribe<app::TShellTreeRefresh>(this, &TBusRecorder::Refresh);
    }
    ~TBusRecorder() { common::MessageBus().Unsubscribe(this); }
    QStringList Seen;

private:
    void Init(common::TMessageBus2*, app::TTaskProgressInit m) { Seen << QStringLiteral("init %1").arg(m.Value); }
    void File(common::TMessageBus2*, app::TTaskProgressFile m) { Seen << QStringLiteral("file ") + m.Value; }
    void Refresh(common::TMessageBus2*, app::TShellTreeRefresh) { Seen << QStringLiteral("refresh"); }
};

class FileTaskTest : public copytest::CopyFolderTest {
protected:
    // Pictures src/<name> of the given sizes, with one Exif date.
    QStringList Sources(std::initializer_list<std::tuple<const char*, int, int>> Pictures) {
        QStringList files;
        for (const auto& [name, width, height] : Pictures) {
            files << Path(QStringLiteral("src/") + QString::fromUtf8(name));
            MakePicture(files.last(), width, height, "2014:08:26 10:30:00");
        }
        return files;
    }
};

TEST_F(FileTaskTest, ReportsEveryFileOnTheBus) {
    const QStringList files = Sources({{"a.jpg", 8, 8}, {"b.jpg", 8, 8}, {"c.jpg", 8, 8}});
    app::TImageProcessProperties options;
    options.SetDestination(Path("out"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Copy);
    TBusRecorder bus;
    EXPECT_TRUE(task.Execute());
    QStringList expected{"init 3"};
    for (const QString& f : files) expected << "file " + f << "refresh";
    EXPECT_EQ(bus.Seen, expected);
    EXPECT_TRUE(task.Failures().isEmpty());
}

// The copy commands: new folder, new names and scaled pictures in the destination, every source
// left where it was, the picture that already fits copied as it is.
TEST_F(FileTaskTest, CopyRenamesResizesAndPlaces) {
    const QStringList files = Sources({{"IMG_0001.JPG", 1600, 1200}, {"IMG_0002.jpg", 300, 200}, {"IMG_0003.jpg", 600, 1000}});
    QHash<QString, QByteArray> before;
    for (const QString& f : files) before[f] = Contents(f);
    app::TImageProcessProperties options;
    options.LoadParams(files[0]);
    options.NewFolder().SetActive(true);
    options.Rename().SetActive(true);
    options.Resize().SetActive(true);
    options.Resize().SetSize({800, 500});
    options.SetDestination(Path("out"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Copy);
    EXPECT_TRUE(task.Execute());
    EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();

    const QString out = Path("out/2014-08-26/");
    EXPECT_EQ(Names(out), (QStringList{"IMG_0001 - 2014-08-26-10-30 (1).JPG", "IMG_0002 - 2014-08-26-10-30 (2).jpg",
                                       "IMG_0003 - 2014-08-26-10-30 (3).jpg"}));
    struct Expect {
        const char* Name;
        int Width, Height;
    } sizes[] = {{"IMG_0001 - 2014-08-26-10-30 (1).JPG", 667, 500},
                 {"IMG_0002 - 2014-08-26-10-30 (2).jpg", 300, 200},
                 {"IMG_0003 - 2014-08-26-10-30 (3).jpg", 300, 500}};
    for (const Expect& e : sizes) {
        const copytest::TPictureSize got = ReadPicture(out + QString::fromUtf8(e.Name));
        EXPECT_TRUE(got.Complete) << e.Name;
        EXPECT_EQ(got.Width, e.Width) << e.Name;
        EXPECT_EQ(got.Height, e.Height) << e.Name;
    }
    EXPECT_EQ(Contents(out + "IMG_0002 - 2014-08-26-10-30 (2).jpg"), before[files[1]]);
    for (const QString& f : files) EXPECT_EQ(Contents(f), before[f]) << f.toStdString();
}

// Whatever the placement and the step, an existing file keeps its contents and the run goes on.
TEST_F(FileTaskTest, NeverReplacesAnExistingFile) {
    struct Case {
        app::TFilePlacement Placement;
        bool Resize;
    } cases[] = {{app::TFilePlacement::Copy, false}, {app::TFilePlacement::Copy, true},
                 {app::TFilePlacement::Move, false}, {app::TFilePlacement::Move, true},
                 {app::TFilePlacement::ScaleOrCopy, false}, {app::TFilePlacement::ScaleOrCopy, true}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        const QString dest = Path(QStringLiteral("out%1/").arg(run++));
        const QStringList files = Sources({{"a.jpg", 900, 900}, {"b.jpg", 900, 900}});
        MakePicture(dest + "a.jpg", 10, 10);
        const QByteArray existing = Contents(dest + "a.jpg");
        app::TImageProcessProperties options;
        options.Resize().SetActive(c.Resize);
        options.Resize().SetSize({100, 100});
        options.SetDestination(dest);
        app::TImageProcessTask task(files, options, c.Placement);
        EXPECT_TRUE(task.Execute());
        EXPECT_EQ(Contents(dest + "a.jpg"), existing);
        EXPECT_TRUE(QFileInfo::exists(files[0]));  // the file not placed stays
        ASSERT_EQ(task.Failures().size(), 1);
        EXPECT_TRUE(task.Failures()[0].startsWith(files[0]));
        EXPECT_EQ(ReadPicture(dest + "b.jpg").Width, c.Resize ? 100 : 900);
        EXPECT_EQ(QFileInfo::exists(files[1]), c.Placement != app::TFilePlacement::Move || c.Resize);
    }
}

// The rename command in the pictures' own folder: each file renamed in place; a name already taken
// leaves that file as it was.
TEST_F(FileTaskTest, RenameInTheOwnFolder) {
    const QStringList files = Sources({{"a.jpg", 8, 8}, {"b.jpg", 8, 8}, {"c.jpg", 8, 8}});
    MakePicture(Path("src/pic-2.jpg"), 4, 4);
    app::TImageProcessProperties options;
    options.Rename().SetActive(true);
    for (int i = 0; i < 3; ++i) options.Rename().GetSlice(i).FTemplate.clear();
    options.Rename().GetSlice(0).FTemplate = QStringLiteral("pic-[Counter]");
    options.SetDestination(Path("src"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Move);
    EXPECT_TRUE(task.Execute());
    EXPECT_EQ(Names(Path("src")), (QStringList{"b.jpg", "pic-1.jpg", "pic-2.jpg", "pic-3.jpg"}));
    EXPECT_EQ(ReadPicture(Path("src/pic-2.jpg")).Width, 4);
    EXPECT_EQ(task.Failures().size(), 1);
}

// Scaling in place: the rename and resize commands replace the picture with its scaled copy; a
// picture that already fits stays as it is; the copy commands never touch the picture itself.
TEST_F(FileTaskTest, ResizeInPlace) {
    struct Case {
        app::TFilePlacement Placement;
        int BigWidth, BigHeight;
        int Failures;
    } cases[] = {{app::TFilePlacement::Copy, 1200, 800, 2},
                 {app::TFilePlacement::Move, 300, 200, 0},
                 {app::TFilePlacement::ScaleOrCopy, 300, 200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Placement));
        const QStringList files = Sources({{"big.jpg", 1200, 800}, {"small.jpg", 60, 40}});
        const QByteArray small = Contents(files[1]);
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({300, 300});
        options.SetDestination(Path("src"));
        app::TImageProcessTask task(files, options, c.Placement);
        EXPECT_TRUE(task.Execute());
        EXPECT_EQ(task.Failures().size(), c.Failures);
        EXPECT_EQ(ReadPicture(files[0]).Width, c.BigWidth);
        EXPECT_EQ(ReadPicture(files[0]).Height, c.BigHeight);
        EXPECT_EQ(Contents(files[1]), small);
        EXPECT_EQ(Names(Path("src")), (QStringList{"big.jpg", "small.jpg"}));
    }
}

TEST_F(FileTaskTest, RunsInTheBackground) {
    const QStringList files = Sources({{"a.jpg", 8, 8}, {"b.jpg", 8, 8}});
    app::TImageProcessProperties options;
    options.SetDestination(Path("out"));
    TBusRecorder bus;
    bool ended = false, completed = false;
    auto run = app::StartFileTask(std::make_shared<app::TImageProcessTask>(files, options, app::TFilePlacement::Copy),
                                  [&](bool Completed, const QString&) {
                                      ended = true;
                                      completed = Completed;
                                  });
    ASSERT_TRUE(apptest::WaitFor([&] { return ended; }, 60000));
    EXPECT_TRUE(completed);
    EXPECT_EQ(bus.Seen, (QStringList{"init 2", "file " + files[0], "refresh", "file " + files[1], "refresh"}));
    EXPECT_EQ(Names(Path("out")), (QStringList{"a.jpg", "b.jpg"}));

    // A step that raises ends the run, and its reason reaches the caller.
    class TRaisingTask : public app::TCustomTask {
    public:
        using TCustomTask::TCustomTask;
        uint8_t ProcessFile(const QString& FileName) override {
            throw platform::Exception("Cannot go on after \"" + FileName.toStdString() + "\"");
        }
    };
    QString error;
    ended = false;
    run = app::StartFileTask(std::make_shared<TRaisingTask>(files, options), [&](bool Completed, const QString& Error) {
        ended = true;
        completed = Completed;
        error = Error;
    });
    ASSERT_TRUE(apptest::WaitFor([&] { return ended; }, 60000));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(error.contains(files[0])) << error.toStdString();
}

// A stop asked while a file is being copied (the copy window's Cancel) reaches the copy: the reads of
// a picture, the loop over the pages of a file of several, and the scaling of a picture give it up.
// Nothing is placed for the file, which is no failure, and the run ends as stopped.
TEST_F(FileTaskTest, AStopEndsTheCopyOfTheFileInHand) {
    QStringList files = Sources({{"photo.jpg", 1600, 1200}});
    files << Path("src/pages.tif");
    {
        imaging::TIEBitmap page(600, 800, imaging::TIEPixelFormat::ie24RGB);
        page.Fill(200);
        auto io = imaging::TRovodErIO::CreateFromBitmap(&page);
        for (int i = 0; i < 3; ++i) {
            io->Params().SetTIFF_ImageIndex(i);
            if (i == 0)
                io->SaveToFile(files.last().toStdString());
            else
                io->InsertToFileTIFF(files.last().toStdString());
            ASSERT_FALSE(io->GetAborting());
        }
    }
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({100, 100});
        options.SetDestination(Path("out"));
        app::TImageProcessTask task({file}, options, app::TFilePlacement::Copy);
        // Cancel pressed once the file is under way
        task.SetNotify([&task](const app::TFileTaskMessage& m) {
            if (std::holds_alternative<app::TTaskProgressFile>(m)) task.Stop();
        });
        EXPECT_FALSE(task.Execute());
        EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
        EXPECT_EQ(Names(Path("out")), QStringList());
    }
    // A picture already read is left at its scaling.
    imaging::TIEBitmap picture(3000, 2000, imaging::TIEPixelFormat::ie24RGB);
    picture.Fill(90);
    const imaging::TIEDecodeStopScope stop([] { return true; });
    EXPECT_THROW(app::ScaleByWhatShows(picture, 300, 200, imaging::TResampleFilter::rfLanczos3), platform::Exception);
}

// A picture that cannot be scaled fails alone, with the reason, and the run goes on: nothing is
// placed for it. Here a picture cut short (the library's own exception) and a writer that runs out
// of memory.
TEST_F(FileTaskTest, APictureThatCannotBeScaledFailsAloneAndTheRunGoesOn) {
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"cut.bmp", "Cannot read the picture"}, {"big.pcx", "Not enough memory"}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files{Path(QStringLiteral("src%1/").arg(run) + c.name), Path(QStringLiteral("src%1/good.jpg").arg(run))};
        MakePicture(files[0], 400, 300);
        MakePicture(files[1], 400, 300);
        if (files[0].endsWith(".bmp")) ASSERT_TRUE(QFile::resize(files[0], 100));  // the header asks for scaling
        const imaging::TIECodecEntry pcx = *imaging::IEFindCodec(imaging::ieftPCX);
        SetAsideCodecs aside({imaging::ieftPCX});
        imaging::TIECodecEntry failing = pcx;
        failing.Write = [](platform::TStream&, imaging::TIEBitmap*, imaging::TIOParamsVals&, imaging::TProgressRec&,
                           const imaging::TIEMask*) { throw std::bad_alloc(); };
        imaging::IERegisterCodec(imaging::ieftPCX, failing);

        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({100, 100});
        const QString dest = Path(QStringLiteral("out%1/").arg(run++));
        options.SetDestination(dest);
        for (const app::TFilePlacement placement : {app::TFilePlacement::Copy, app::TFilePlacement::Move}) {
            QDir(dest).removeRecursively();
            app::TImageProcessTask task(files, options, placement);
            EXPECT_TRUE(task.Execute());
            ASSERT_EQ(task.Failures().size(), 1);
            EXPECT_TRUE(task.Failures()[0].startsWith(files[0] + ": " + c.reason)) << task.Failures()[0].toStdString();
            EXPECT_EQ(Names(dest), QStringList{"good.jpg"});
            EXPECT_EQ(ReadPicture(dest + "good.jpg").Width, 100);
            EXPECT_TRUE(QFileInfo::exists(files[0]));
        }
    }
}

// The reason a picture fails is shown in the user's language, as the failure box around it is: a
// picture that cannot be read, one copied onto itself, one whose destination folder cannot be made,
// and one refused for what decoding it would cost (said so, with what to do, not that it cannot be read).
TEST_F(FileTaskTest, TheReasonAPictureFailsIsInTheUsersLanguage) {
    const struct {
        const char* language;
        const char* unreadable;  // %1 the picture
        const char* itself;
        const char* noFolder;  // %1 the folder
        const char* costly;    // %1 the picture
    } cases[] = {
        {"en", "Cannot read the picture \"%1\"", "The source and the destination are the same",
         "The folder \"%1\" cannot be made",
         "The picture \"%1\" was not opened. It would take far more work to decode than a file of its size warrants: the "
         "file may be damaged, or made to hold up the programs that read it. You may open or convert it in another "
         "program, which may take a long while."},
        {"de", "Das Bild \"%1\" kann nicht gelesen werden", "Quelle und Ziel sind identisch",
         "Der Ordner \"%1\" kann nicht angelegt werden",
         "Das Bild \"%1\" wurde nicht geöffnet. Das Dekodieren würde weit mehr Arbeit kosten, als eine Datei dieser Größe "
         "rechtfertigt: Die Datei ist vielleicht beschädigt oder darauf angelegt, die Programme aufzuhalten, die sie "
         "lesen. Sie können sie in einem anderen Programm öffnen oder umwandeln; das kann lange dauern."},
        {"fr", "Impossible de lire l'image \"%1\"", "La source et la destination sont identiques",
         "Impossible de créer le dossier \"%1\"",
         "L'image \"%1\" n'a pas été ouverte. Le décodage demanderait bien plus de travail que ne le justifie un fichier "
         "de cette taille : le fichier est peut-être endommagé, ou fait pour bloquer les programmes qui le lisent. Vous "
         "pouvez l'ouvrir ou le convertir dans un autre programme, ce qui peut prendre longtemps."},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    const QString cut = Path(QStringLiteral("src/cut.bmp"));
    MakePicture(cut, 400, 300);
    ASSERT_TRUE(QFile::resize(cut, 100));  // the header asks for scaling, the pixels are gone
    const QString costly = Path(QStringLiteral("src/packets.j2k"));  // 32 x 32
    {
        const std::vector<uint8_t> packets = imaging_test::CostlyPacketsStream();
        QFile file(costly);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(packets.data()), qint64(packets.size()));
    }
    const QString blocker = Path(QStringLiteral("blocker"));  // a file where a folder is to be made
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto failure = [](const QString& File, const QString& Destination, bool Resize) {
        app::TImageProcessProperties options;
        options.Resize().SetActive(Resize);
        options.Resize().SetSize({16, 16});
        options.SetDestination(Destination);
        app::TImageProcessTask task({File}, options, app::TFilePlacement::Copy);
        EXPECT_TRUE(task.Execute());
        return task.Failures().value(0).toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        gettext.UseLanguage(QString::fromLatin1(c.language));
        const QString out = Path(QStringLiteral("out-%1/").arg(QString::fromLatin1(c.language)));
        EXPECT_EQ(failure(cut, out, true), (cut + ": " + QString::fromUtf8(c.unreadable).arg(cut)).toStdString());
        EXPECT_EQ(failure(cut, Path(QStringLiteral("src/")), false), (cut + ": " + QString::fromUtf8(c.itself)).toStdString());
        const QString folder = blocker + QStringLiteral("/out");
        EXPECT_EQ(failure(cut, folder + u'/', false), (cut + ": " + QString::fromUtf8(c.noFolder).arg(folder)).toStdString());
        EXPECT_EQ(failure(costly, out, true), (costly + ": " + QString::fromUtf8(c.costly).arg(costly)).toStdString());
    }
}

// A TIFF photo whose Exif directory leads, through two private type-13 pointers a level, to a chain of
// directories (a tree of 2^Levels read naively). Its scaled TIFF copy keeps the photo's Exif tags,
// but not the pointers: their values are offsets into the photo, which in the copy would lead into
// unrelated data.
void AddPointerDiamond(const QString& FileName, int Levels) {
    QByteArray tiff = Contents(FileName);
    ASSERT_TRUE(tiff.startsWith("II*"));
    auto get16 = [&](qsizetype at) { return uint16_t(uint8_t(tiff[at]) | uint8_t(tiff[at + 1]) << 8); };
    auto get32 = [&](qsizetype at) { return uint32_t(get16(at) | uint32_t(get16(at + 2)) << 16); };
    auto put16 = [&](uint16_t v) { tiff.append(char(v)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v)), put16(uint16_t(v >> 16)); };
    auto entry = [&](uint16_t id, uint16_t type, uint32_t count, uint32_t value) { put16(id), put16(type), put32(count), put32(value); };
    if (tiff.size() % 2) tiff.append('\0');
    // IFD0 again at the end, with the Exif pointer among its entries; the old one stays unreferenced
    const uint32_t first = get32(4), count = get16(first), ifd0 = uint32_t(tiff.size());
    const uint32_t exif = ifd0 + 2 + 12 * (count + 1) + 4;
    put16(uint16_t(count + 1));
    bool added = false;
    for (uint32_t i = 0; i < count; ++i) {
        const qsizetype at = first + 2 + 12 * i;
        if (!added && get16(at) > 34665) entry(34665, 4, 1, exif), added = true;
        tiff.append(tiff.mid(at, 12));
    }
    if (!added) entry(34665, 4, 1, exif);
    put32(get32(first + 2 + 12 * count));
    // the Exif directory (a date and the pointers), then the levels
    auto level = [&](int i) { return exif + 2 + 3 * 12 + 4 + uint32_t(i) * (2 + 2 * 12 + 4); };
    put16(3);
    entry(36864, 7, 4, 0x31333230);
    entry(50000, 13, 1, level(0));
    entry(50001, 13, 1, level(0));
    put32(0);
    for (int i = 0; i < Levels; ++i) {
        put16(2);
        entry(50000, 13, 1, i + 1 < Levels ? level(i + 1) : 0);
        entry(50001, 13, 1, i + 1 < Levels ? level(i + 1) : 0);
        put32(0);
    }
    tiff[4] = char(ifd0), tiff[5] = char(ifd0 >> 8), tiff[6] = char(ifd0 >> 16), tiff[7] = char(ifd0 >> 24);
    QFile f(FileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(tiff), tiff.size());
}

TEST_F(FileTaskTest, AScaledTiffCopyLeavesTheOldPointersOut) {
    const QStringList files{Path("src/photo.tif")};
    MakePicture(files[0], 64, 64);
    AddPointerDiamond(files[0], 16);
    metadata::TExifData source;
    source.LoadFromGraphic(files[0].toStdString());
    ASSERT_NE(source.Sections(metadata::TExifSectionKind::esDetails).Find(50000), nullptr);

    app::TImageProcessProperties options;
    options.Resize().SetActive(true);
    options.Resize().SetSize({32, 32});
    options.SetDestination(Path("out"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Copy);
    EXPECT_TRUE(task.Execute());
    EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
    const QString copy = Path("out/photo.tif");
    EXPECT_EQ(ReadPicture(copy).Width, 32);
    EXPECT_LT(QFileInfo(copy).size(), QFileInfo(files[0]).size());
    metadata::TExifData copied;
    copied.LoadFromGraphic(copy.toStdString());
    const metadata::TExifSection& details = copied.Sections(metadata::TExifSectionKind::esDetails);
    EXPECT_NE(details.Find(36864), nullptr);
    EXPECT_EQ(details.Find(50000), nullptr);
    EXPECT_EQ(details.Find(50001), nullptr);
}

// A target folder that cannot be made (here it would lie below a file) fails the files meant for
// it, each with the reason, and the run goes on to the end.
TEST_F(FileTaskTest, AFolderThatCannotBeMadeFailsItsFilesOnly) {
    const QStringList files = Sources({{"a.jpg", 8, 8}, {"b.jpg", 8, 8}});
    MakePicture(Path("taken.jpg"), 4, 4);
    app::TImageProcessProperties options;
    options.SetDestination(Path("taken.jpg/out"));
    app::TImageProcessTask task(files, options, app::TFilePlacement::Move);
    TBusRecorder bus;
    EXPECT_TRUE(task.Execute());
    ASSERT_EQ(task.Failures().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(task.Failures()[i].startsWith(files[i] + ": ")) << task.Failures()[i].toStdString();
        EXPECT_TRUE(task.Failures()[i].contains(Path("taken.jpg/out"))) << task.Failures()[i].toStdString();
        EXPECT_TRUE(QFileInfo::exists(files[i]));
    }
    EXPECT_EQ(bus.Seen, (QStringList{"init 2", "file " + files[0], "refresh", "file " + files[1], "refresh"}));
}

// ---- What is never replaced, and folders named by their bytes ---------------------------------

void WriteFile(const QString& FileName, const QByteArray& Data) {
    QFile file(FileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Data), Data.size());
}

// A photo whose file was cut at 60 % of its bytes (baseline, and progressive), a progressive one cut
// between two scans (the decoder warns of nothing there, and the scans read give a coarse picture),
// one whose scan is damaged in its middle (bytes no encoder writes), and one its owner made
// read-only: scaled in place,
// each is left as it is and named with its reason, and the run goes on. Copied under another name,
// the cut and the damaged photos arrive as what could be read, and say so; the read-only one is
// copied as any other. Stray bytes between two segments (as some editors leave them) leave the
// pixels whole: that photo is scaled as any other.
TEST_F(FileTaskTest, ResizeInPlaceLeavesCutDamagedAndProtectedPhotosAsTheyAre) {
    const QString notWhole = QStringLiteral("The picture could not be read whole: left as it is");
    const QString partCopied = QStringLiteral("The picture could not be read whole: its copy holds what could be read");
    const QString isProtected = QStringLiteral("The picture is write-protected: left as it is");
    const QStringList names{"between.jpg", "cut.jpg",       "damaged.jpg",
                            "good.jpg",    "progressive.jpg", "protected.jpg", "stray.jpg"};
    for (const app::TFilePlacement placement : {app::TFilePlacement::ScaleOrCopy, app::TFilePlacement::Move, app::TFilePlacement::Copy}) {
        SCOPED_TRACE(int(placement));
        QDir(Path("src")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        const QStringList files = Sources({{"cut.jpg", 800, 600}, {"progressive.jpg", 800, 600}, {"damaged.jpg", 800, 600},
                                           {"between.jpg", 800, 600}, {"protected.jpg", 800, 600}, {"good.jpg", 800, 600},
                                           {"stray.jpg", 800, 600}});
        for (const int i : {1, 3}) {
            imaging::TIEBitmap picture;
            auto io = imaging::TRovodErIO::CreateFromBitmap(&picture);
            io->LoadFromFile(files[i].toStdString());
            io->Params().JPEG_Progressive = true;
            io->SaveToFile(files[i].toStdString());
            ASSERT_FALSE(io->GetAborting());
            io->ParamsFromFile(files[i].toStdString());
            ASSERT_TRUE(io->Params().JPEG_Progressive);
        }
        for (int i = 0; i < 2; ++i) {
            QByteArray cut = Contents(files[i]);
            cut.truncate(cut.size() * 6 / 10);
            WriteFile(files[i], cut);
        }
        {
            // Cut right before its third scan (after the first scan, an FF DA pair is a marker: the
            // scans stuff their FF bytes, and the Huffman tables between them hold no FF).
            QByteArray between = Contents(files[3]);
            qsizetype sos = -1;
            for (int scan = 0; scan < 3; ++scan) sos = between.indexOf("\xFF\xDA", sos + 1);
            ASSERT_GT(sos, 0);
            between.truncate(sos);
            WriteFile(files[3], between);
        }
        QByteArray damaged = Contents(files[2]);
        uint32_t noise = 12345;
        for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 256; ++i) {
            noise = noise * 1103515245u + 12345u;
            damaged[i] = char(noise >> 24);
        }
        WriteFile(files[2], damaged);
        ASSERT_EQ(::chmod(platform::EncodeFileName(files[4]).constData(), 0444), 0);
        {
            QByteArray stray = Contents(files[6]);
            ASSERT_TRUE(stray.startsWith("\xFF\xD8\xFF\xE0"));
            WriteFile(files[6], stray.insert(4 + (uint8_t(stray[4]) << 8 | uint8_t(stray[5])), QByteArray(16, '\0')));
        }
        QHash<QString, QByteArray> before;
        for (const QString& f : files) before[f] = Contents(f);

        const bool inPlace = placement != app::TFilePlacement::Copy;
        const QString dest = Path(inPlace ? QStringLiteral("src/") : QStringLiteral("out/"));
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({300, 300});
        options.SetDestination(dest);
        app::TImageProcessTask task(files, options, placement);
        EXPECT_TRUE(task.Execute());
        QStringList expected;
        for (int i = 0; i < 4; ++i) expected << files[i] + ": " + (inPlace ? notWhole : partCopied);
        if (inPlace) expected << files[4] + ": " + isProtected;
        EXPECT_EQ(task.Failures().join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Contents(files[i]), before[files[i]]) << files[i].toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(platform::EncodeFileName(files[4]).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(Names(Path("src")), names);
        for (const char* name : {"good.jpg", "stray.jpg"}) EXPECT_EQ(ReadPicture(dest + name).Width, 300) << name;
        if (!inPlace) {
            EXPECT_EQ(Names(dest), names);
            for (const QString& name : names) {
                const copytest::TPictureSize copy = ReadPicture(dest + name);
                EXPECT_TRUE(copy.Complete) << name.toStdString();
                EXPECT_EQ(copy.Width, 300) << name.toStdString();
            }
        }
    }
}

// The superuser may write into any folder: for as long as it lives, a user who may not (on this
// thread, which runs the task), when the test runs as the superuser.
class TNotTheSuperuser {
public:
    TNotTheSuperuser() : fSuperuser(::geteuid() == 0) {
        if (fSuperuser) ::setfsuid(65534), ::setfsgid(65534);
    }
    ~TNotTheSuperuser() {
        if (fSuperuser) ::setfsuid(0), ::setfsgid(0);
    }
    TNotTheSuperuser(const TNotTheSuperuser&) = delete;
    TNotTheSuperuser& operator=(const TNotTheSuperuser&) = delete;

private:
    const bool fSuperuser;
};

// A folder that takes no new file is named with the reason, whether a copy is to go into it or a
// photo in it is to be scaled in place, never the file that was to be made there; the photo there
// is left as it is.
TEST_F(FileTaskTest, AFolderThatTakesNoFileIsNamed) {
    const QStringList files = Sources({{"a.jpg", 800, 600}});
    const QString folder = Path("closed");
    MakePicture(folder + "/b.jpg", 800, 600);
    const QByteArray b = Contents(folder + "/b.jpg");
    // The folders readable by all, the closed one written by nobody; the photo in it written by all.
    for (const QString& f : {Folder(), Path("src")}) ASSERT_EQ(::chmod(platform::EncodeFileName(f).constData(), 0755), 0);
    ASSERT_EQ(::chmod(platform::EncodeFileName(folder + "/b.jpg").constData(), 0666), 0);
    ASSERT_EQ(::chmod(platform::EncodeFileName(folder).constData(), 0555), 0);
    const auto reopened = qScopeGuard([&] { ::chmod(platform::EncodeFileName(folder).constData(), 0755); });
    {
        const TNotTheSuperuser user;
        if (::faccessat(AT_FDCWD, platform::EncodeFileName(files[0]).constData(), R_OK, AT_EACCESS) != 0)
            GTEST_SKIP() << "the temporary folder is closed to other users";
    }
    const struct {
        QString file, destination;
    } cases[] = {{files[0], folder + u'/'}, {folder + "/b.jpg", folder + u'/'}};
    const QString reason = QStringLiteral("Cannot write into the folder \"%1\": %2")
                               .arg(folder, QString::fromStdString(platform::SystemErrorMessage(EACCES)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        app::TImageProcessProperties options;
        options.Resize().SetActive(true);
        options.Resize().SetSize({300, 300});
        options.SetDestination(c.destination);
        app::TImageProcessTask task({c.file}, options, app::TFilePlacement::ScaleOrCopy);
        {
            const TNotTheSuperuser user;
            EXPECT_TRUE(task.Execute());
        }
        EXPECT_EQ(task.Failures().join(u'\n').toStdString(), (c.file + ": " + reason).toStdString());
    }
    EXPECT_EQ(Names(folder), QStringList{"b.jpg"});
    EXPECT_EQ(Contents(folder + "/b.jpg"), b);
}

// A folder whose name is no UTF-8 (a Latin-1 name from an old system): the rename and resize
// commands in it, and the copies into it, into a new folder in it and into a folder inside it, all
// reach it by its bytes. No folder is made beside it, and nothing is left out.
TEST_F(FileTaskTest, AFolderWhoseNameIsNoUtf8GetsNoLookAlikeBesideIt) {
    const QByteArray parent = platform::EncodeFileName(Path("photos"));
    const QByteArray oddBytes = parent + "/Alt_\xFC" "berall";
    ASSERT_EQ(::mkdir(parent.constData(), 0755), 0);
    // Qt's clean-up of the temporary folder cannot remove such names.
    const auto removed = qScopeGuard([&] { rawtest::RemoveTree(parent); });
    ASSERT_EQ(::mkdir(oddBytes.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(oddBytes + "/inner", 0755), 0);
    const QString odd = platform::DecodeFileName(oddBytes);
    // A picture made under a plain name, then given its place by bytes.
    const auto place = [&](const char* plain, const QByteArray& there) {
        MakePicture(Path(QString::fromUtf8(plain)), 800, 600);
        ASSERT_EQ(::rename(platform::EncodeFileName(Path(QString::fromUtf8(plain))).constData(), there.constData()), 0);
    };
    place("r.jpg", oddBytes + "/r.jpg");
    place("s.jpg", oddBytes + "/s.jpg");
    const QStringList copied = Sources({{"c.jpg", 800, 600}});

    struct Case {
        const char* name;
        QStringList files;
        QString destination;
        app::TFilePlacement placement;
        bool rename, resize, newFolder;
        QByteArray expected;  // the file placed, by its bytes
        int width;
    } cases[] = {
        {"rename", {odd + "/r.jpg"}, odd + u'/', app::TFilePlacement::Move, true, false, false, oddBytes + "/n-1.jpg", 800},
        {"resize", {odd + "/s.jpg"}, odd + u'/', app::TFilePlacement::ScaleOrCopy, false, true, false, oddBytes + "/s.jpg", 300},
        {"copy into", copied, odd + u'/', app::TFilePlacement::Copy, false, true, false, oddBytes + "/c.jpg", 300},
        {"new folder", copied, odd + u'/', app::TFilePlacement::Copy, false, false, true, oddBytes + "/Neu/c.jpg", 800},
        {"copy inside", copied, odd + "/inner/", app::TFilePlacement::Copy, false, false, false, oddBytes + "/inner/c.jpg", 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::TImageProcessProperties options;
        options.Rename().SetActive(c.rename);
        for (int i = 0; i < 3; ++i) options.Rename().GetSlice(i).FTemplate.clear();
        options.Rename().GetSlice(0).FTemplate = QStringLiteral("n-[Counter]");
        options.Resize().SetActive(c.resize);
        options.Resize().SetSize({300, 300});
        options.NewFolder().SetActive(c.newFolder);
        options.NewFolder().SetFolder(QStringLiteral("Neu"));
        options.SetDestination(c.destination);
        app::TImageProcessTask task(c.files, options, c.placement);
        EXPECT_TRUE(task.Execute());
        EXPECT_TRUE(task.Failures().isEmpty()) << task.Failures().join('\n').toStdString();
        imaging::TIEBitmap bitmap;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&bitmap);
        io->LoadFromFile(c.expected.toStdString());
        EXPECT_FALSE(io->GetAborting());
        EXPECT_EQ(bitmap.GetWidth(), c.width);
        EXPECT_EQ(rawtest::Names(parent), QByteArrayList{"Alt_\xFC" "berall"});
    }
    EXPECT_EQ(rawtest::Names(oddBytes), (QByteArrayList{"Neu", "c.jpg", "inner", "n-1.jpg", "s.jpg"}));
}

// ---- A run killed in the middle loses no file -------------------------------------------------

enum class TKillRun { MoveRenamed, CopyResized, ResizeInPlace };

QString KillRunName(TKillRun Run) {
    switch (Run) {
    case TKillRun::MoveRenamed: return QStringLiteral("move");
    case TKillRun::CopyResized: return QStringLiteral("copy");
    case TKillRun::ResizeInPlace: return QStringLiteral("inplace");
    }
    return {};
}

// Runs in the child process the kill test starts (skipped otherwise): the run of the folder
// GLIMMER_COPY_KILL_FOLDER, of the kind GLIMMER_COPY_KILL_RUN.
TEST(FileTaskKillHelper, Run) {
    const QString folder = qEnvironmentVariable("GLIMMER_COPY_KILL_FOLDER");
    if (folder.isEmpty()) GTEST_SKIP() << "started by FileTaskKill only";
    copytest::TImagingInUse imaging;
    const QString kind = qEnvironmentVariable("GLIMMER_COPY_KILL_RUN");
    QStringList files;
    for (const QString& name : Names(folder + "/src")) files << folder + "/src/" + name;
    app::TImageProcessProperties options;
    app::TFilePlacement placement = app::TFilePlacement::Move;
    if (kind == "move") {
        options.Rename().SetActive(true);
        options.SetDestination(folder + "/out");
    } else {
        options.Resize().SetActive(true);
        options.Resize().SetSize({160, 160});
        options.SetDestination(kind == "copy" ? folder + "/out" : folder + "/src");
        placement = kind == "copy" ? app::TFilePlacement::Copy : app::TFilePlacement::Move;
    }
    app::TImageProcessTask task(files, options, placement);
    task.SetNotify([](const app::TFileTaskMessage&) {});
    EXPECT_TRUE(task.Execute());
}

TEST(FileTaskKill, NoFileIsLost) {
    copytest::TImagingInUse imaging;
    for (TKillRun run : {TKillRun::MoveRenamed, TKillRun::CopyResized, TKillRun::ResizeInPlace}) {
        SCOPED_TRACE(KillRunName(run).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString src = dir.filePath("src/"), out = dir.filePath("out/");
        QHash<QString, QByteArray> before;
        for (int i = 0; i < 24; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            MakePicture(src + name, 640, 480, "2014:08:26 10:30:00");
            before[name] = Contents(src + name);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLIMMER_COPY_KILL_FOLDER", dir.path());
        env.insert("GLIMMER_COPY_KILL_RUN", KillRunName(run));
        apptest::StartTestChild(child, QStringLiteral("FileTaskKillHelper.Run"), env);
        ASSERT_TRUE(child.waitForStarted());
        // Killed once the run has placed a few files, in the middle of one most likely (or once
        // it has ended, on a fast machine).
        const auto started = [&] {
            int placed = int(Names(out).size());
            if (run == TKillRun::ResizeInPlace)
                for (auto it = before.cbegin(); it != before.cend(); ++it) placed += Contents(src + it.key()) != it.value();
            return placed >= 5 || child.state() == QProcess::NotRunning;
        };
        ASSERT_TRUE(apptest::WaitFor(started, 120000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));

        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString& name = it.key();
            SCOPED_TRACE(name.toStdString());
            if (run == TKillRun::MoveRenamed) {
                // Either still at the source or whole at the target.
                const QStringList there = QDir(out).entryList({name.chopped(4) + "*"}, QDir::Files);
                const bool atSource = QFileInfo::exists(src + name);
                EXPECT_NE(atSource, !there.isEmpty());
                EXPECT_EQ(Contents(atSource ? src + name : out + there.value(0)), it.value());
            } else if (run == TKillRun::CopyResized) {
                EXPECT_EQ(Contents(src + name), it.value());
                if (QFileInfo::exists(out + name)) {
                    const copytest::TPictureSize copy = ReadPicture(out + name);
                    EXPECT_TRUE(copy.Complete);
                    EXPECT_EQ(copy.Width, 160);
                }
            } else {
                const copytest::TPictureSize now = ReadPicture(src + name);
                EXPECT_TRUE(now.Complete);
                if (Contents(src + name) != it.value()) {
                    EXPECT_EQ(now.Width, 160);
                }
            }
        }
    }
}

} // namespace
