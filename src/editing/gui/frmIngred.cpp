/*
 * A read-only dialog that shows an ingredient text with its codes colored: spans that
 * `ResolveIngredientCodes` matches in the data database appear blue, the rest red. The constructor
 * builds the note, the text view and the back button, loads the form texts and then calls
 * `ShowText`. The event filter keeps every key press and release away from the view.
 */
#include "editing/gui/frmIngred.h"

#include "editing/RecordEditor.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kavrel::editing {

frmIngred::frmIngred(shell::AppState& state, const QString& text, QWidget* parent)
    : QDialog(parent)
    , m_state(state)
    , m_note(new QLabel(this))
    , m_text(new QTextEdit(this))
    , m_back(new QPushButton(this))
{
    setObjectName(QStringLiteral("frmIngred"));
    setWindowTitle(QStringLiteral("4522"));
    m_note->setObjectName(QStringLiteral("Label1"));
    m_note->setText(QStringLiteral("4523"));
    m_note->setWordWrap(true);
    m_text->setObjectName(QStringLiteral("RichTextBox1"));
    m_text->setReadOnly(true);
    // Routes the view's events through `eventFilter` below, which needs this to drop its keys.
    m_text->installEventFilter(this);
    m_back->setObjectName(QStringLiteral("Command1"));
    m_back->setText(QStringLiteral("1031"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_back, 0, Qt::AlignRight);
    shell::LoadFormTexts(this);
    connect(m_back, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 360);
    // Runs last, so the view it fills already sits in the layout.
    ShowText(text);
}

void frmIngred::ShowText(const QString& text)
{
    m_text->clear();
    // With empty text or no open data database, the view stays cleared.
    if (text.isEmpty() || !m_state.dbs.data.get()) {
        return;
    }
    QList<IngredientSpan> spans;
    try {
        spans = ResolveIngredientCodes(*m_state.dbs.data, text);
    } catch (const datastore::DbException&) {
        // On a database error the whole text becomes one unresolved span, so it shows in red.
        spans = { { text, false } };
    }
    QTextCursor cursor(m_text->document());
    for (const IngredientSpan& span : spans) {
        QTextCharFormat format;
        format.setForeground(span.resolved ? Qt::blue : Qt::red);
        cursor.insertText(span.text, format);
    }
}

bool frmIngred::eventFilter(QObject* watched, QEvent* event)
{
    // the view takes no keys at all
    if (watched == m_text && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return true;
    }
    // Every other event, and every event of the other widgets, goes on to the base class.
    return QDialog::eventFilter(watched, event);
}

} // namespace kavrel::editing
