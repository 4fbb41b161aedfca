#include "shell/AppState.h"
#include "shell/Settings.h"
#include "shell/Texts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"
#include "support/TestFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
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
        qputenv("PATH", m_noPrograms.path().toLocal8Bit());
    }

    void init()
    {
        m_folders = std::make_unique<testsupport::TestFolders>();
        m_state = std::make_unique<AppState>();
        m_state->makeCurrent();
        m_state->programPath = m_folders->programPath();
        m_state->computerName = QStringLiteral("KASSE1");
        m_state->settings.language = 3;
        InitLanguage(*m_state);
        m_shown.clear();
        SetMsgHook([this](const ShownMessage& m) {
            m_shown << m;
            return MsgAnswer::Ok;
        });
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
        QTest::newRow("topic") << QStringList { own + "Programm.htm", own + "index.htm" } << "Programm"
                               << own + "Programm.htm";
        QTest::newRow("unknown topic opens the contents")
            << QStringList { own + "index.htm" } << "Programm" << own + "index.htm";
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
            const QString missing = m_folders->programPath() + QStringLiteral("/help/KAVREL-3/")
                + (topic.isEmpty() ? QStringLiteral("index") : topic) + QStringLiteral(".htm");
            QCOMPARE(m_shown.first().text, GetResText(4801).arg(missing));
            QVERIFY(m_shown.first().text.startsWith(QStringLiteral("The help page ")));
        } else {
            QVERIFY(m_shown.isEmpty());
            QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl::fromLocalFile(root.filePath(opened)) });
        }
    }

private:
    QTemporaryDir m_noPrograms;
    std::unique_ptr<testsupport::TestFolders> m_folders;
    std::unique_ptr<AppState> m_state;
    QList<ShownMessage> m_shown;
    UrlCatcher m_catcher;
};

QTEST_MAIN(TestHelpPages)
#include "tst_helppages.moc"
