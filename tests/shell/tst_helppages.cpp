/*
 * Tests how the help system finds and opens pages. A missing page must produce one message, every
 * window must have a complete page in each shipped language, and F1 must open the page of the
 * window in front. Each test gets fresh TestFolders and a fresh current AppState set to language
 * 3. Messages are recorded through a hook that answers Ok, and file URLs go to a UrlCatcher
 * instead of a real browser. cleanup removes the URL handler and the hook before the state and
 * folders they refer to are destroyed.
 */
#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/MDIForm1.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "support/TestFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace kavrel;
using namespace kavrel::shell;

// Stands for the desktop's browser: records what the help menu asks it to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs handed to the desktop opener, in the order they were opened.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestHelpPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without xdg-open on the path pages go through Qt's opener, which the test catches.
        QVERIFY(m_noPrograms.isValid());
        // Replacing PATH with an empty temporary folder means no external program can be found for
        // the rest of the run.
        qputenv("PATH", m_noPrograms.path().toLocal8Bit());
    }

    void init()
    {
        m_folders = std::make_unique<testsupport::TestFolders>();
        m_state = std::make_unique<AppState>();
        m_state->makeCurrent();
        m_state->programPath = m_folders->programPath();
        m_state->computerName = QStringLiteral("KASSE1");
        // Language 3 selects the KAVREL-3 help folder used by the rows below.
        m_state->settings.language = 3;
        InitLanguage(*m_state);
        m_shown.clear();
        // The hook records each message and answers Ok, so no dialog waits for a click and the
        // test can inspect what was shown.
        SetMsgHook([this](const ShownMessage& m) {
            m_shown << m;
            return MsgAnswer::Ok;
        });
        // Qt sends every file: URL to m_catcher.open, so the test sees exactly which page would
        // have been opened.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
        m_catcher.opened.clear();
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        SetMsgHook({});
        m_state.reset();
        m_folders.reset();
    }

    void showTopic_data()
    {
        QTest::addColumn<QStringList>("pages"); // under <root>
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("opened"); // under <root>; "" = a message instead
        const QString own = QStringLiteral("program/help/KAVREL-3/");
        // Pages are created as empty files. A topic with its own page opens that page, and an
        // unknown topic falls back to index.htm.
        QTest::newRow("topic") << QStringList { own + "Programm.htm", own + "index.htm" } << "Programm"
                               << own + "Programm.htm";
        QTest::newRow("unknown topic opens the contents")
            << QStringList { own + "index.htm" } << "Programm" << own + "index.htm";
        // Only KAVREL-1 pages exist here, so language 3 finds nothing and a message appears; the
        // other language's pages are not used as a fallback.
        QTest::newRow("no pages of this language")
            << QStringList { "program/help/KAVREL-1/index.htm" } << "Programm"
            << "";
        QTest::newRow("no contents") << QStringList {} << ""
                                     << "";
    }

    void showTopic()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, topic);
        QFETCH(QString, opened);
        const QDir root(m_folders->root());
        for (const QString& page : pages) {
            QVERIFY(root.mkpath(QFileInfo(root.filePath(page)).path()));
            QFile file(root.filePath(page));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ShowHelpTopic(nullptr, topic);
        if (opened.isEmpty()) {
            QVERIFY(m_catcher.opened.isEmpty());
            QCOMPARE(m_shown.size(), 1);
            QCOMPARE(m_shown.first().title, GetResText(1001));
            // The message names the page that was looked for: the topic's .htm file under the
            // program folder, or index.htm when the topic is empty.
            const QString missing = m_folders->programPath() + QStringLiteral("/help/KAVREL-3/")
                + (topic.isEmpty() ? QStringLiteral("index") : topic) + QStringLiteral(".htm");
            QCOMPARE(m_shown.first().text, GetResText(4801).arg(missing));
            QVERIFY(m_shown.first().text.startsWith(QStringLiteral("The help page ")));
        } else {
            QVERIFY(m_shown.isEmpty());
            QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl::fromLocalFile(root.filePath(opened)) });
        }
    }

    // Every window of the program has its page, in each language shipped with
    // pages of its own, with what it is for, its controls and its common tasks.
    void everyWindowHasItsPage_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("German") << 1;
        QTest::newRow("English") << 3;
    }

    void everyWindowHasItsPage()
    {
        QFETCH(int, language);
        // The window names are read from the source tree's WindowNames.h, where each is declared
        // as a constexpr char array. The main window MDIForm1 is added by hand.
        const QString source = QStringLiteral(KAVREL_SOURCE_DIR_DEFAULT);
        QFile names(source + QStringLiteral("/src/shell/gui/WindowNames.h"));
        QVERIFY(names.open(QIODevice::ReadOnly));
        const QString header = QString::fromUtf8(names.readAll());
        QStringList windows { QStringLiteral("MDIForm1") };
        const QRegularExpression name(QStringLiteral("constexpr char (\\w+)\\[\\]"));
        for (auto it = name.globalMatch(header); it.hasNext();) {
            windows << it.next().captured(1);
        }
        // Requiring more than 25 names catches a pattern that no longer matches the header, which
        // would otherwise let the loop pass without checking anything.
        QVERIFY(windows.size() > 25);
        const QDir help(source + QStringLiteral("/data/help/KAVREL-%1").arg(language));
        QFile contentsFile(help.filePath(QStringLiteral("index.htm")));
        QVERIFY(contentsFile.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(contentsFile.readAll());
        for (const QString& window : windows) {
            QFile page(help.filePath(window + QStringLiteral(".htm")));
            QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
            const QString text = QString::fromUtf8(page.readAll());
            for (const char* part :
                { "<h1>", "id=\"purpose\"", "id=\"controls\"", "id=\"tasks\"", "href=\"index.htm\"" }) {
                QVERIFY2(text.contains(QLatin1String(part)), qPrintable(window + QLatin1Char(' ') + part));
            }
            // a page says something: at least a few controls and tasks
            QVERIFY2(text.count(QStringLiteral("<li>")) >= 4, qPrintable(window));
            QVERIFY2(contents.contains(QStringLiteral("href=\"%1.htm\"").arg(window)), qPrintable(window));
        }
    }

    // F1 opens the page of the window in front, found from the control with the focus.
    void f1OpensThePageOfTheWindowInFront_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("opened"); // under the program folder
        QTest::newRow("its own pages") << 3 << "help/KAVREL-3/frmUpdate.htm";
        // Language 4 has no pages of its own here, so F1 opens the English KAVREL-3 page instead.
        QTest::newRow("Dutch reads the English pages") << 4 << "help/KAVREL-3/frmUpdate.htm";
    }

    void f1OpensThePageOfTheWindowInFront()
    {
        QFETCH(int, language);
        QFETCH(QString, opened);
        m_state->settings.language = language;
        const QDir program(m_folders->programPath());
        for (const QString& page : { QStringLiteral("help/KAVREL-3/frmUpdate.htm"),
                 QStringLiteral("help/KAVREL-3/MDIForm1.htm"), QStringLiteral("help/KAVREL-3/index.htm") }) {
            QVERIFY(program.mkpath(QFileInfo(program.filePath(page)).path()));
            QFile file(program.filePath(page));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        MDIForm1 main(*m_state);
        main.setFocusPolicy(Qt::StrongFocus);
        // The page is picked by the object name of the window holding the focused control, so the
        // sub-window's widget is named frmUpdate.
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("frmUpdate"));
        auto* box = new QLineEdit(window);
        QMdiSubWindow* sub = main.clientArea()->addSubWindow(window);
        main.show();
        sub->show();
        QApplication::setActiveWindow(&main);
        box->setFocus();
        // Focus only arrives once the window has been activated through the event loop, so the
        // check retries until it does.
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_F1);
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl::fromLocalFile(program.filePath(opened)) });
        // the main window alone: its own page
        m_catcher.opened.clear();
        // With the sub-window closed, focus rests on the main window itself, and F1 must then open
        // MDIForm1's own page.
        sub->close();
        main.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&main));
        QTest::keyClick(&main, Qt::Key_F1);
        QCOMPARE(m_catcher.opened,
            QList<QUrl> {
                QUrl::fromLocalFile(program.filePath(QStringLiteral("help/KAVREL-3/MDIForm1.htm"))) });
    }

private:
    // An empty temporary folder that serves as PATH for the whole run.
    QTemporaryDir m_noPrograms;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    QList<ShownMessage> m_shown;
    UrlCatcher m_catcher;
};

QTEST_MAIN(TestHelpPages)
#include "tst_helppages.moc"
