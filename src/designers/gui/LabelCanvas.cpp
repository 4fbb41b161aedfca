#include "designers/gui/LabelCanvas.h"

#include "platform/Twips.h"
#include "shell/Texts.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kavrel::designers {

LabelCanvas::LabelCanvas(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LabelCanvas::setFormat(const LabelFormat* format, int scale)
{
    m_format = format;
    m_scale = scale;
    if (m_format) {
        setFixedSize(toPixels(m_format->width * m_scale) + 1, toPixels(m_format->height * m_scale) + 1);
    }
    update();
}

void LabelCanvas::setSelected(int fieldNumber)
{
    if (m_selected == fieldNumber) {
        return;
    }
    const int before = m_selected;
    m_selected = fieldNumber;
    if (m_format) {
        for (const int n : { before, fieldNumber }) {
            if (n > 0 && m_format->field(n).active) {
                update(fieldRect(m_format->field(n)).adjusted(-1, -1, 1, 1));
            }
        }
    }
}

void LabelCanvas::setLogoPicture(int logoNumber, const QImage& picture)
{
    m_logos[logoNumber] = picture;
}

int LabelCanvas::toPixels(int twips) const
{
    return qRound(double(twips) * logicalDpiX() / platform::TwipsPerInch);
}

int LabelCanvas::toTwips(int pixels) const
{
    return qRound(double(pixels) * platform::TwipsPerInch / logicalDpiX());
}

QRect LabelCanvas::fieldRect(const LabelField& field) const
{
    const QRect t = FieldRectTwips(field, m_scale);
    const int left = toPixels(t.left());
    const int top = toPixels(t.top());
    return { left, top, toPixels(t.left() + t.width()) - left, toPixels(t.top() + t.height()) - top };
}

int LabelCanvas::fieldAt(QPoint pos) const
{
    if (!m_format) {
        return 0;
    }
    // text boxes lie in front of the logos
    int logo = 0;
    for (auto it = m_format->listOrder.crbegin(); it != m_format->listOrder.crend(); ++it) {
        const LabelField& f = m_format->field(*it);
        if (!f.active || !fieldRect(f).contains(pos)) {
            continue;
        }
        if (f.fieldClass() != FieldClass::Logo) {
            return f.number;
        }
        logo = logo ? logo : f.number;
    }
    return logo;
}

QPoint LabelCanvas::ghostDots() const
{
    const LabelField& f = m_format->field(m_selected);
    return DragPosition(f, QPoint(toTwips(m_ghost.left()), toTwips(m_ghost.top())), m_scale);
}

void LabelCanvas::paintEvent(QPaintEvent* event)
{
    m_lastPainted = event->rect();
    QPainter p(this);
    p.setClipRect(event->rect());
    p.fillRect(event->rect(), palette().window());
    if (!m_format) {
        return;
    }
    const QRect outline(0, 0, width() - 1, height() - 1);
    p.fillRect(outline, Qt::white);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(outline);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    p.setFont(font);
    const QColor text = palette().color(QPalette::WindowText);
    // logos first, the text boxes in front of them
    for (const bool logos : { true, false }) {
        for (const int n : m_format->listOrder) {
            const LabelField& f = m_format->field(n);
            if (!f.active || (f.fieldClass() == FieldClass::Logo) != logos) {
                continue;
            }
            const QRect r = fieldRect(f);
            if (!r.intersects(event->rect().adjusted(-1, -1, 1, 1))) {
                continue;
            }
            if (logos) {
                const auto it = m_logos.find(f.param);
                if (it != m_logos.end() && !it->second.isNull()) {
                    p.drawImage(r, it->second);
                }
                p.setPen(QPen(n == m_selected ? Qt::red : text, 0, Qt::DotLine));
                p.drawRect(r.adjusted(0, 0, -1, -1));
                continue;
            }
            p.setPen(n == m_selected ? Qt::red : text);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.drawText(r.adjusted(1, 0, -1, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, f.sample);
        }
    }
    if (m_dragging) {
        p.setPen(QPen(Qt::blue, 0, Qt::DashLine));
        p.drawRect(m_ghost.adjusted(0, 0, -1, -1));
        const LabelField& f = m_format->field(m_selected);
        p.drawText(m_ghost.adjusted(1, 0, -1, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            f.fieldClass() == FieldClass::Logo ? shell::GetResText(4764) : f.sample);
    }
}

void LabelCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_format || m_dragging) {
        return;
    }
    const int n = fieldAt(event->position().toPoint());
    if (n == 0) {
        return;
    }
    if (n != m_selected || !m_format->field(n).active) {
        emit fieldPressed(n);
        return;
    }
    m_dragging = true;
    m_ghost = fieldRect(m_format->field(n));
    m_grabOffset = event->position().toPoint() - m_ghost.topLeft();
    update(m_ghost.adjusted(-1, -1, 1, 1));
}

void LabelCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        const int n = m_format ? fieldAt(event->position().toPoint()) : 0;
        setCursor(n != 0 && n == m_selected ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    const QRect before = m_ghost;
    m_ghost.moveTopLeft(event->position().toPoint() - m_grabOffset);
    // only the ghost's old and new places are painted again
    update(before.united(m_ghost).adjusted(-1, -1, 1, 1));
    emit dragMoved(m_selected, ghostDots());
}

void LabelCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_ghost.moveTopLeft(event->position().toPoint() - m_grabOffset);
    const QPoint dots = ghostDots();
    m_dragging = false;
    update();
    emit dragFinished(m_selected, dots);
}

} // namespace kavrel::designers
