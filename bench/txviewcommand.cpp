// glimmerbench txview: painting the thumbnail list over the thumbnail cache, page by page.
#include "Common/sqlitedb.h"
#include "app/browse/frbrowsepicture.h"
#include "app/listview/xview.h"
#include "app/project/dmimageproject.h"
#include "app/thumbnails/thumbnailloader.h"
#include "app/thumbnails/thumbnailtask.h"
#include "imaging/container/iebitmap.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A thumbnail whose picture is row Row of the cache: made final, never loaded from a file.
class TBenchThumbnail : public app::TxThumbnail {
public:
    TBenchThumbnail(app::TxThumbnails* Owner, const QString& FileName, int64_t Row) : TxThumbnail(Owner, FileName) {
        FID = Row;
        FState = app::TThumbnailState::tsLoaded;
    }
    std::unique_ptr<app::TxThumbnailLoader> NewLoader(app::TxThumbnailTask* Owner) const override {
        return std::make_unique<TNoLoader>(Owner, FileName());
    }

private:
    // The list never makes pictures here; a run is started only for its cache statements.
    struct TNoLoader : app::TxThumbnailLoader {
        using TxThumbnailLoader::TxThumbnailLoader;
        bool Execute() override { return false; }
        std::unique_ptr<TxThumbnailLoader> MakeCopy() const override { return std::make_unique<TNoLoader>(FOwner, FFileName); }
    };
};

// A 384 x 256 picture of its own as PNG bytes: a gradient with the number written over it.
QByteArray BenchPng(int n) {
    QImage image(384, 256, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 384, 256);
    g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Paints a 10,000-item list at 256-pixel thumbnails page by page; pictures come back from the
// cache on demand into the pool. Prints the set-up (add, group and sort) time, then milliseconds
// per frame: the first paint of each page (pictures not yet in memory) and a repaint once they
// arrived.
void TxViewCommand(const std::vector<std::string>& a) {
    const int count = a.size() > 0 ? std::atoi(a[0].c_str()) : 10000;
    const int pages = a.size() > 1 ? std::atoi(a[1].c_str()) : 40;
    constexpr int distinct = 200;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    int argc = 1;
    char name[] = "glimmerbench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    platform::TrySetStyle(QStringLiteral("Carbon"));
    app::InitThumbnails();
    bool bounded = true;
    {
        app::TImageProjectData project;
        project.CreateTable(256);
        {
            common::TxSQLiteDatabase& db = project.ThumbnailDatabase();
            db.Execute(QStringLiteral("begin"));
            common::TxSQLiteStatement insert = db.Prepare16(
                QStringLiteral("insert into images256(path, fsize, thumb, state) values (?, 0, ?, 2)"));
            for (int i = 1; i <= distinct; ++i) {
                insert.Bind_Str16(1, QStringLiteral("/bench/%1.png").arg(i));
                insert.Bind_Blob(2, BenchPng(i));
                insert.Step();
                insert.Reset();
            }
            db.Execute(QStringLiteral("commit"));
        }
        QStringList files;
        for (int i = 0; i < count; ++i)
            files += QStringLiteral("/bench/photo%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        app::TxThumbnails thumbs(
            [](app::TxThumbnails* owner, const QString& file) -> std::unique_ptr<app::TxThumbnail> {
                const int n = file.mid(12, 6).toInt();
                return std::make_unique<TBenchThumbnail>(owner, file, 1 + n % distinct);
            },
            &project);
        thumbs.Load(files);
        // The pool reads through the statements of a run: start one and stop it at once.
        thumbs.Options().Height = 256;
        thumbs.ReadImages();
        thumbs.Stop(platform::INFINITE);

        app::TxView view;
        view.resize(1600, 1000);
        view.Ratio = 1.5;
        view.SetView(app::elsThumbnail);
        view.SetShowGroupMargins(true);
        view.SetThumbnailSize(256);
        view.OnDrawImage = [](app::TxView*, QPainter& painter, const QRect& r, app::TxViewInfo& info) {
            auto* thumb = static_cast<app::TxThumbnail*>(info.Data);
            if (TIEBitmap* image = thumb ? thumb->GetImage() : nullptr) app::DrawPictureCentred(painter, r, *image);
        };
        int arrived = 0;
        thumbs.OnUpdate = [&](app::TxThumbnails*, const app::IThumbnailList& list) { arrived += list.Count(); };

        QElapsedTimer clock;
        clock.start();
        view.BeginUpdate();
        for (int i = 0; i < count; ++i) {
            app::TxViewInfo* info = view.Add(files[i].mid(7), 45000 + (i * 7919) % 30 + 0.5);
            info->Data = thumbs.GetImage(i);
            info->State.New = i % 3 == 0;
        }
        view.SetGroupStyle(app::TxViewGroupStyle::vgsDate);
        view.Sort().SortAll();
        view.EndUpdate();
        view.EnsureLayout();
        const double setup = clock.nsecsElapsed() / 1e6;
        view.show();

        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        std::vector<double> cold, warm;
        int shown = 0;
        const int step = view.viewport()->height();
        for (int page = 0; page < pages; ++page) {
            view.Scrollbars().SetOffsetY(page * step);
            shown += static_cast<int>(view.ItemsInView().size());
            clock.restart();
            view.render(&frame);
            cold.push_back(clock.nsecsElapsed() / 1e6);
            // Wait until the pictures of this page are in memory (the pool decodes in the background).
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                bool all = true;
                for (app::TEasyItem* item : view.ItemsInView())
                    if (auto* t = static_cast<app::TxThumbnail*>(app::TxView::InfoOf(item)->Data); t && !t->GetImage()) all = false;
                if (all) break;
            }
            clock.restart();
            view.render(&frame);
            warm.push_back(clock.nsecsElapsed() / 1e6);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        std::printf("items %d, set-up %.1f ms, frame %dx%d, pages %d, %.1f items per frame, pool %d\n", count, setup,
                    frame.width(), frame.height(), pages, pages ? double(shown) / pages : 0.0, thumbs.Pool().Count());
        std::printf("paint ms per frame: pictures not yet in memory median %.2f, in memory median %.2f (max %.2f)\n",
                    median(cold), median(warm), *std::max_element(warm.begin(), warm.end()));
        bounded = thumbs.Pool().Count() <= app::TxThumbnailPool::MaxCount;
        view.hide();
    }
    app::FinalizeThumbnails();
    if (!bounded) throw std::runtime_error("the picture pool grew past its bound");
}
