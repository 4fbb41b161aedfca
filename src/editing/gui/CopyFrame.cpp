/*
 * A raised panel that serves as one of two copy prompts inside its parent: a format copy picks its
 * target from a combo box, and a record copy takes a typed number and, optionally, a type. The
 * constructor builds only the controls of its kind and hides the frame. open fills in the texts
 * and lists, then sizes, centres, shows, raises and focuses the frame. Cancel and Escape only hide
 * it. The copy button emits copyRequested, as do Return in the number box and Return or Enter in a
 * format frame, so the owner carries out the copy.
 */
#include "editing/gui/CopyFrame.h"

#include "shell/Texts.h"
#include "shell/gui/InputHelpers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kavrel::editing {

using shell::GetResText;

CopyFrame::CopyFrame(Kind kind, QWidget* parent)
    : QFrame(parent)
    , m_kind(kind)
{
    // Only the controls of this frame's kind are created. The other kind's pointers stay null, and
    // open and keyPressEvent test them to tell the kinds apart.
    const bool format = kind == Kind::Format;
    setObjectName(format ? QStringLiteral("Frame1") : QStringLiteral("Frame2"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    m_caption = new QLabel(this);
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    grid->addWidget(m_caption, 0, 0, 1, 2);

    m_fromLabel = new QLabel(this);
    m_source = new QLineEdit(this);
    m_source->setObjectName(format ? QStringLiteral("Text1") : QStringLiteral("Text3"));
    m_source->setReadOnly(true);
    // The source box is display-only and takes no focus, so keyboard focus goes to the target
    // control.
    m_source->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_fromLabel, 1, 0);
    grid->addWidget(m_source, 1, 1);

    m_toLabel = new QLabel(this);
    grid->addWidget(m_toLabel, 2, 0);
    if (format) {
        m_targets = new QComboBox(this);
        m_targets->setObjectName(QStringLiteral("Combo2"));
        grid->addWidget(m_targets, 2, 1);
    } else {
        m_target = new QLineEdit(this);
        m_target->setObjectName(QStringLiteral("Text4"));
        m_target->setProperty("tag", QStringLiteral("0")); // digits only, focus colour
        shell::InstallInputFilter(m_target);
        grid->addWidget(m_target, 2, 1);
        m_typeLabel = new QLabel(this);
        m_types = new QComboBox(this);
        m_types->setObjectName(QStringLiteral("Combo3"));
        grid->addWidget(m_typeLabel, 3, 0);
        grid->addWidget(m_types, 3, 1);
        // In a record frame this connection is the Return path, because keyPressEvent emits for
        // Return only when a target list exists.
        connect(m_target, &QLineEdit::returnPressed, this, &CopyFrame::copyRequested);
    }

    auto* buttons = new QHBoxLayout();
    m_cancel = new QPushButton(this);
    m_copy = new QPushButton(this);
    m_cancel->setObjectName(format ? QStringLiteral("Command1_0") : QStringLiteral("Command1_2"));
    m_copy->setObjectName(format ? QStringLiteral("Command1_1") : QStringLiteral("Command1_3"));
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_copy);
    grid->addLayout(buttons, 4, 0, 1, 2);

    // Cancel only hides the frame; it is kept for the next open.
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_copy, &QPushButton::clicked, this, &CopyFrame::copyRequested);
    // The frame stays hidden until open is called.
    hide();
}

void CopyFrame::open(int caption, int fromLabel, int toLabel, const QString& source,
    const QList<int>& targets, bool withType, const QStringList& types, int typeIndex)
{
    m_caption->setText(GetResText(caption));
    m_fromLabel->setText(GetResText(fromLabel));
    m_toLabel->setText(GetResText(toLabel));
    m_cancel->setText(GetResText(1010));
    m_copy->setText(GetResText(1219));
    m_source->setText(source);
    // Each target number is both the item text and its data. An empty list leaves no current item.
    if (m_targets) {
        m_targets->clear();
        for (int n : targets) {
            m_targets->addItem(QString::number(n), n);
        }
        m_targets->setCurrentIndex(m_targets->count() > 0 ? 0 : -1);
    }
    if (m_target) {
        m_target->clear();
        m_typeLabel->setText(GetResText(2003));
        m_types->clear();
        m_types->addItems(types);
        // typeIndex is clamped into the list, and an empty list gets no selection. Example: with
        // three types, index 5 selects entry 2 and index -1 selects entry 0.
        m_types->setCurrentIndex(types.isEmpty() ? -1 : qBound(0, typeIndex, int(types.size()) - 1));
        // Hidden type controls keep their list and selection, so typeList still reads the clamped
        // choice.
        m_typeLabel->setVisible(withType);
        m_types->setVisible(withType);
    }
    // The frame is sized before centring because centre works from the current width and height.
    adjustSize();
    centre();
    show();
    // raise puts the frame above the parent's other children.
    raise();
    if (m_target) {
        m_target->setFocus();
    } else {
        // In a format frame the target list takes focus, so Return and Enter there reach
        // keyPressEvent.
        m_targets->setFocus();
    }
}

void CopyFrame::centre()
{
    if (QWidget* p = parentWidget()) {
        // Integer halves of the size difference; a frame larger than its parent gets a negative
        // offset. Without a parent nothing moves.
        move((p->width() - width()) / 2, (p->height() - height()) / 2);
    }
}

void CopyFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    // Return or Enter emits only in a format frame. In a record frame the key falls through to
    // QFrame.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_targets) {
        emit copyRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace kavrel::editing
