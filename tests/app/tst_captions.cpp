// Every window the editor can open, in German: no caption a user sees may be a bare
// text number, a "-" placeholder, or the English form of a numbered text.
#include "../transfer/TransportFixture.h"

#include "editing/gui/EditingWindows.h"
#include "editing/gui/EditorWindows.h"
#include "maintenance/gui/MaintenanceWindows.h"
#include "shell/Texts.h"
#include "shell/gui/Form1.h"
#include "shell/gui/MDIForm1.h"
#include "shell/gui/MessageBox.h"
#include "shell/gui/WindowNames.h"
#include "shell/gui/WindowRegistry.h"
#include "shell/gui/frmRes.h"
#include "transfer/gui/TransferWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

using namespace kavrel;

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWindowSpeaksTheProgramLanguage();

private:
    /// What the user reads in a window: captions, labels, buttons, tabs, headers.
    static QStringList visibleCaptions(QWidget* window);
    /// The faults among them, each with the window's name.
    QStringList faults(const QString& name, QWidget* window) const;

    // Filled once in initTestCase and read by faults() for every window.
    QSet<QString> m_english; // English texts whose German differs
};

void TestCaptions::initTestCase()
{
    // Registration fills RegisteredWindows(), which the test walks window by window.
    shell::Form1::registerWindows();
    shell::RegisterResEditorWindow();
    maintenance::RegisterMaintenanceWindows();
    transfer::RegisterTransferWindows();
    editing::RegisterEditingWindows();
    editing::RegisterEditorWindows();
    bool ok = false;
    // Text 2 holds the distance between language blocks and must parse as a positive integer.
    const int step = shell::BuiltInText(2).trimmed().toInt(&ok);
    QVERIFY(ok && step > 0);
    // Each n from 1000 below step is taken as the German entry, and n + 2*step as its English
    // counterpart.
    for (int n = 1000; n < step; ++n) {
        bool german = false;
        bool english = false;
        const QString de = shell::BuiltInText(n, &german).trimmed();
        const QString en = shell::BuiltInText(n + 2 * step, &english).trimmed();
        // short words ("OK", "PLU", "Name") read the same in both
        if (german && english && en.size() >= 5 && en != de && !en.contains(QLatin1Char('%'))) {
            m_english.insert(en);
        }
    }
    // A known word guards against an empty or misread table, which would let every window pass.
    QVERIFY(m_english.contains(QStringLiteral("Settings")));
}

QStringList TestCaptions::visibleCaptions(QWidget* window)
{
    // The window title is read first, before the child widgets.
    QStringList texts { window->windowTitle() };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren does not include the window itself, so it is added at the front.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // Widgets hidden relative to the window are skipped, since the user never reads them.
        if (!w->isVisibleTo(window) && w != window) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            texts << box->title();
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << tabs->tabText(i);
            }
        } else if (auto* bar = qobject_cast<QToolBar*>(w)) {
            for (QAction* a : bar->actions()) {
                if (a->isVisible()) {
                    texts << a->text();
                }
            }
        } else if (auto* view = qobject_cast<QTreeView*>(w);
                   view && view->model() && !view->isHeaderHidden()) {
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                if (!view->isColumnHidden(c)) {
                    texts << view->model()->headerData(c, Qt::Horizontal).toString();
                }
            }
        }
    }
    return texts;
}

QStringList TestCaptions::faults(const QString& name, QWidget* window) const
{
    // Matches a caption made only of digits, e.g. "1221", which means a text number was shown
    // instead of its text.
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    QStringList found;
    for (QString text : visibleCaptions(window)) {
        // Mnemonic markers are removed first, so "&Settings" is compared as "Settings".
        text.remove(QLatin1Char('&'));
        text = text.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        if (number.match(text).hasMatch() || text == QLatin1String("-") || m_english.contains(text)) {
            found << name + QStringLiteral(": \"") + text + QLatin1Char('"');
        }
    }
    return found;
}

void TestCaptions::everyWindowSpeaksTheProgramLanguage()
{
    testfixtures::DemoData demo;
    QVERIFY(demo.opened);
    // The settings language is set before InitLanguage, so every window opened afterwards uses it.
    demo.state->settings.language = 1;
    shell::InitLanguage(*demo.state);
    // Answering No to every message box keeps any message from blocking the loop.
    shell::SetMsgHook([](const shell::ShownMessage&) { return shell::MsgAnswer::No; });
    shell::MDIForm1 main(*demo.state);
    main.resize(1100, 800);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    const QStringList names = shell::RegisteredWindows();
    QVERIFY(names.contains(QLatin1String(shell::windows::frmConsole)));
    QStringList problems;
    int opened = 0;
    for (const QString& name : names) {
        if (name == QLatin1String(shell::windows::frmAUpdate)) {
            continue; // runs the structure update and closes: nothing stays to be read
        }
        // what the windows read when they open
        demo.state->editRequest = QStringLiteral("D05;2");
        demo.state->editMode = 0;
        // the record picker takes its caption from the opener's request
        demo.state->pickRequest = name == QLatin1String(shell::windows::frmSart)
            ? QStringLiteral("D05;3000;") + shell::GetResText(1221) + QStringLiteral(";FORM2")
            : QStringLiteral("1;Waage;1;127.0.0.1");
        demo.state->exportMode = 0;
        bool inspected = false;
        // modal windows are read while they run, then closed
        QTimer poll;
        // OpenWindow may block in a modal loop; this timer runs inside it, inspects the first
        // modal widget once, then closes it so OpenWindow can return.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !inspected) {
                inspected = true;
                problems << faults(name, modal);
                if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    dialog->reject();
                } else {
                    modal->close();
                }
            }
        });
        poll.start(300);
        // Windows present before and after the call are compared to find the non-modal windows
        // this one opened.
        const QList<QWidget*> before = main.childWindows();
        QVERIFY2(shell::OpenWindow(name, {}, true), qPrintable(name));
        poll.stop();
        QTest::qWait(400); // windows that fill themselves from a timer
        const QList<QWidget*> after = main.childWindows();
        for (QWidget* w : after) {
            if (!before.contains(w)) {
                inspected = true;
                problems << faults(name, w);
                w->close();
            }
        }
        // Only windows that were actually read count toward the minimum checked below.
        if (inspected) {
            ++opened;
        }
        // Lets closed windows finish closing before the next one opens.
        QCoreApplication::processEvents();
    }
    shell::SetMsgHook({});
    // At least 8 windows must have been inspected, so the test cannot pass by opening nothing.
    QVERIFY2(opened >= 8, qPrintable(QString::number(opened)));
    // All faults are reported at once, one per line, each as window name and caption.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
