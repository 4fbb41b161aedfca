#include "shell/gui/FormTexts.h"

#include "shell/Texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <functional>

namespace kavrel::shell {

namespace {

    enum class Source {
        Localised, // GetResText: language, STRINGS, placeholders
        RawBuiltIn // built-in text of the number itself
    };

    using Setter = std::function<void(const QString&)>;

    // Translates one property. The number and the text put in are kept as dynamic
    // properties so that a later call can translate the same property again.
    void translate(
        QObject* object, const QString& key, const QString& current, Source source, const Setter& set)
    {
        const QByteArray numberProperty = "kavrelTextNumber_" + key.toLatin1();
        const QByteArray shownProperty = "kavrelTextShown_" + key.toLatin1();
        int number = 0;
        const QVariant stored = object->property(numberProperty.constData());
        if (stored.isValid() && object->property(shownProperty.constData()).toString() == current) {
            number = stored.toInt();
        } else {
            number = CaptionNumber(current);
        }
        if (number == 0) {
            return;
        }
        QString text;
        if (source == Source::RawBuiltIn) {
            bool found = false;
            text = BuiltInText(number, &found);
            if (!found) {
                return;
            }
        } else {
            text = GetResText(number);
        }
        set(text);
        object->setProperty(numberProperty.constData(), number);
        object->setProperty(shownProperty.constData(), text);
    }

    void translateToolTip(QWidget* w, Source source = Source::Localised)
    {
        translate(
            w, QStringLiteral("toolTip"), w->toolTip(), source, [w](const QString& t) { w->setToolTip(t); });
    }

    void translateAction(QAction* action)
    {
        if (action->isSeparator()) {
            return;
        }
        // Keep the tool tip a copy of the text unless it was set on its own.
        const bool ownToolTip = action->toolTip() != QString(action->text()).remove(QLatin1Char('&'))
            || action->property("kavrelTextNumber_toolTip").isValid();
        translate(action, QStringLiteral("text"), action->text(), Source::Localised,
            [action](const QString& t) { action->setText(t); });
        if (ownToolTip) {
            translate(action, QStringLiteral("toolTip"), action->toolTip(), Source::Localised,
                [action](const QString& t) { action->setToolTip(t); });
        }
        if (QMenu* menu = action->menu()) {
            menu->setTitle(action->text());
        }
    }

    void translateWidget(QWidget* w)
    {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            translate(menu, QStringLiteral("title"), menu->title(), Source::Localised,
                [menu](const QString& t) { menu->setTitle(t); });
            return;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Status bar panels keep their contents; only their tool tips are translated.
            if (!qobject_cast<QStatusBar*>(label->parentWidget())) {
                translate(label, QStringLiteral("text"), label->text(), Source::Localised,
                    [label](const QString& t) { label->setText(t); });
            }
            translateToolTip(label);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            translate(button, QStringLiteral("text"), button->text(), Source::Localised,
                [button](const QString& t) { button->setText(t); });
            translateToolTip(button);
            return;
        }
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            translate(group, QStringLiteral("title"), group->title(), Source::Localised,
                [group](const QString& t) { group->setTitle(t); });
            translateToolTip(group);
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The editable line of a combo box carries data, not a caption.
            if (!qobject_cast<QComboBox*>(edit->parentWidget())) {
                translate(edit, QStringLiteral("text"), edit->text(), Source::Localised,
                    [edit](const QString& t) { edit->setText(t); });
            }
            translateToolTip(edit);
            return;
        }
        if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            translate(rich, QStringLiteral("text"), rich->toPlainText(), Source::RawBuiltIn,
                [rich](const QString& t) { rich->setPlainText(t); });
            translateToolTip(rich, Source::RawBuiltIn);
            return;
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            translate(plain, QStringLiteral("text"), plain->toPlainText(), Source::RawBuiltIn,
                [plain](const QString& t) { plain->setPlainText(t); });
            translateToolTip(plain, Source::RawBuiltIn);
            return;
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                translate(tabs, QStringLiteral("tab%1").arg(i), tabs->tabText(i), Source::Localised,
                    [tabs, i](const QString& t) { tabs->setTabText(i, t); });
                translate(tabs, QStringLiteral("tabToolTip%1").arg(i), tabs->tabToolTip(i), Source::Localised,
                    [tabs, i](const QString& t) { tabs->setTabToolTip(i, t); });
            }
            translateToolTip(tabs);
            return;
        }
        // Combo boxes, lists, trees, picture boxes, status bars and any other control:
        // the tool tip only.
        translateToolTip(w);
    }

} // namespace

int CaptionNumber(const QString& caption)
{
    qsizetype i = 0;
    while (i < caption.size() && caption.at(i) == QLatin1Char(' ')) {
        ++i;
    }
    int value = 0;
    for (; i < caption.size() && caption.at(i).isDigit() && caption.at(i).unicode() < 128; ++i) {
        value = value * 10 + (caption.at(i).unicode() - '0');
        if (value > 32767) {
            return 0; // no text number; the caption stays as it is
        }
    }
    return value;
}

void LoadFormTexts(QWidget* window)
{
    if (!window) {
        return;
    }
    try {
        translate(window, QStringLiteral("windowTitle"), window->windowTitle(), Source::Localised,
            [window](const QString& t) { window->setWindowTitle(t); });
    } catch (...) {
        // an unreadable text keeps the designed caption
    }

    QSet<QAction*> done;
    auto doAction = [&done](QAction* action) {
        if (!action || done.contains(action)) {
            return;
        }
        done.insert(action);
        try {
            translateAction(action);
        } catch (...) {
            // an unreadable text keeps the designed caption
        }
    };

    for (QAction* action : window->actions()) {
        doAction(action);
    }
    // Translating may delete objects further down the list (a text box rebuilds
    // its document), so every entry is guarded.
    QList<QPointer<QObject>> children;
    for (QObject* child : window->findChildren<QObject*>()) {
        children.append(child);
    }
    for (const QPointer<QObject>& child : children) {
        if (!child) {
            continue;
        }
        try {
            if (auto* action = qobject_cast<QAction*>(child.data())) {
                doAction(action);
            } else if (auto* w = qobject_cast<QWidget*>(child.data())) {
                translateWidget(w);
                // Actions added to toolbars and menus may belong to another owner.
                for (QAction* action : w->actions()) {
                    doAction(action);
                }
            }
        } catch (...) {
            // an unreadable text keeps the designed caption
        }
    }
}

} // namespace kavrel::shell
