// The keyboard designer with 100,000 articles. Each figure is printed beside a
// reference measured in the same run, with the ratio:
// - opening keyboard 1 (60 keys, 120 placed articles) until it is drawn, against
//   reading the articles' numbers and names with a bare cursor (limit 1 s);
// - one drop of an article onto a key until the list is drawn again, against
//   rebuilding the whole list as a reload would (limit 50 ms);
// - saving with the direct-key derivation, against one pass that rewrites a
//   column of every article row (limit 1 s).
// Run with QT_QPA_PLATFORM=offscreen.

#include "datastore/Database.h"
#include "datastore/InstallationData.h"
#include "datastore/RowCursor.h"
#include "designers/KeyboardArticles.h"
#include "designers/KeyboardLayout.h"
#include "designers/gui/frmKeyboard.h"
#include "shell/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace kavrel;

namespace {

constexpr int Runs = 7;
constexpr int Articles = 100000;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

template <typename F> double measure(F&& step)
{
    QList<double> times;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        times.append(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

void print(const char* what, double value, const char* reference, double ref, double limit)
{
    std::printf("%-40s %9.2f ms   reference %-44s %9.2f ms   ratio %6.2f   (limit %.0f ms: %s)\n", what,
        value, reference, ref, ref > 0 ? value / ref : 0.0, limit, value < limit ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    shell::AppState state;
    state.makeCurrent();
    state.programPath = dir.path();
    state.computerName = QStringLiteral("bench");
    state.scaleModel = 1;
    const QString root = QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT "/data/");
    datastore::BuildDatabase(root + QStringLiteral("system"), dir.filePath(QStringLiteral("kavrsys.db")));
    datastore::BuildDatabase(root + QStringLiteral("master"), dir.filePath(QStringLiteral("kavrdat.db")));
    state.dbs.sys.path = dir.filePath(QStringLiteral("kavrsys.db"));
    state.dbs.data.path = dir.filePath(QStringLiteral("kavrdat.db"));
    state.dbs.sys.openWith();
    state.dbs.data.openWith();
    datastore::Database& data = *state.dbs.data;

    {
        datastore::Transaction transaction(data);
        auto insert = data.prepare(
            QStringLiteral("insert into D05 (F1, F2, F7, F31, Update) values (?, ?, ?, 0, 0)"));
        for (int n = 1; n <= Articles; ++n) {
            insert->execute({ n, QStringLiteral("Artikel %1").arg(n), n % 997 == 0 ? n % 140 : 0 });
        }
        // keys 0-59 carry articles 1-60 on layer 1 and 61-120 on layer 2
        data.execute(
            QStringLiteral("update D01 set Parameter=Key+1, ttext='Artikel', P2=Key+61, tt2='Artikel' "
                           "where F1=1"));
        transaction.commit();
    }
    state.editRequest = QStringLiteral("D91;1;2;;;   T");

    std::printf("Keyboard designer with %d articles (median of %d runs)\n", Articles, Runs);
    const double open = measure([&] {
        auto* window = new designers::frmKeyboard(state);
        window->resize(1400, 900);
        window->show();
        window->repaint();
        delete window;
    });
    const designers::ArticleTable table = designers::ArticleTableFor(state.scaleModel);
    const double bareRead = measure([&] {
        std::vector<designers::KeyArticle> list;
        auto cursor = data.openCursor(QStringLiteral("select F1, F2 from D05 where F31=0 order by +F1"));
        while (cursor->next()) {
            const QByteArrayView name = cursor->text(1);
            list.push_back({ int(cursor->integer(0)), QString::fromUtf8(name.data(), name.size()) });
        }
    });
    print("open keyboard 1 and draw it", open, "the articles read with a bare cursor", bareRead, 1000);

    designers::frmKeyboard window(state);
    window.resize(1400, 900);
    window.show();
    window.repaint();
    QTableView* list = window.articleList();
    designers::KeyboardArticleModel* model = window.articleModel();
    // each drop puts the list's first article on key 5 and frees the one it held
    const double drop = measure([&] {
        window.dropArticle(5, model->articleAt(0));
        list->viewport()->repaint();
    });
    const std::vector<designers::KeyArticle> articles = designers::ReadKeyArticles(data, table);
    QHash<int, int> placed;
    for (int n = 1; n <= 120; ++n) {
        placed[n] = 1;
    }
    const double rebuild = measure([&] {
        designers::KeyboardArticleModel fresh;
        fresh.reset(articles, placed);
        list->setModel(&fresh);
        list->viewport()->repaint();
        list->setModel(model);
    });
    print("drop an article and draw the list", drop, "rebuilding and drawing the whole list", rebuild, 50);

    const double save = measure([&] { designers::SaveKeyboard(data, window.keyboard(), table); });
    const double pass = measure([&] {
        datastore::Transaction transaction(data);
        data.execute(QStringLiteral("update D05 set F8=F8+0"));
        transaction.commit();
    });
    print(
        "save with the direct-key derivation", save, "one statement rewriting every article row", pass, 1000);
    std::printf("check: article 2 has direct key %d, article 62 has %d\n",
        data.scalar(QStringLiteral("select F7 from D05 where F1=2")).toInt(),
        data.scalar(QStringLiteral("select F7 from D05 where F1=62")).toInt());
    return 0;
}
