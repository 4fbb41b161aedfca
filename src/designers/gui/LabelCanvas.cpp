/*
 * Draws a label format at a chosen zoom and turns mouse, key and wheel input into signals; the
 * canvas never changes the format itself. Field geometry comes from FieldRectTwips in twips, which
 * are dots times m_scale. It becomes pixels through the logical DPI and the zoom, while
 * printedImage draws the same content at one pixel per dot. Painting, hit testing and the print
 * image all use fieldRect and drawContent, with logos first and the other fields over them. A drag
 * keeps a ghost rectangle in pixels from press to release and reports grid-snapped dot positions.
 * Scaled logos and fonts are cached across paints.
 */
#include "designers/gui/LabelCanvas.h"

#include "designers/LabelLayout.h"
#include "platform/Twips.h"
#include "shell/Texts.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kavrel::designers {

namespace {

    // setZoom and fitZoom both clamp to these bounds.
    constexpr double MinZoom = 0.25;
    constexpr double MaxZoom = 8.0;
    // Each Ctrl+wheel notch multiplies or divides the zoom by this step, for example 1.0 to 1.25
    // to 1.5625.
    constexpr double WheelStep = 1.25;

    // Rounds to the nearest multiple of grid. For example, 13 with grid 8 gives lround(1.625) = 2,
    // so 16. A grid of 0 or 1 leaves the value as it is.
    int Snap(int value, int grid)
    {
        return grid > 1 ? int(std::lround(double(value) / grid)) * grid : value;
    }

} // namespace

LabelCanvas::LabelCanvas(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    // Mouse tracking lets mouseMoveEvent set the cursor while no button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent fills every exposed rectangle itself, so Qt does not need to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The canvas keeps the format pointer as given. Its size is the label in pixels plus one, so the
// outline's right and bottom edges fit inside. setZoom also calls this to resize.
void LabelCanvas::setFormat(const LabelFormat* format, int scale)
{
    m_format = format;
    m_scale = scale;
    if (m_format) {
        setFixedSize(toPixels(m_format->width * m_scale) + 1, toPixels(m_format->height * m_scale) + 1);
    }
    update();
}

void LabelCanvas::setZoom(double zoom)
{
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // A change this small is ignored, which avoids a resize and a full repaint.
    if (std::abs(zoom - m_zoom) < 1e-6) {
        return;
    }
    m_zoom = zoom;
    setFormat(m_format, m_scale);
}

// Returns the zoom at which the label plus a 2-pixel margin fits the area. For example, a 600-dot
// label at scale 2 is 1200 twips; at 96 dpi that is 80 pixels plus 2 = 82, so an area 410 wide
// gives 5 (if the height allows it).
double LabelCanvas::fitZoom(QSize area) const
{
    if (!m_format || area.isEmpty()) {
        return 1.0;
    }
    const double base = double(logicalDpiX()) / platform::TwipsPerInch;
    const double w = m_format->width * m_scale * base + 2;
    const double h = m_format->height * m_scale * base + 2;
    return std::clamp(std::min(area.width() / w, area.height() / h), MinZoom, MaxZoom);
}

// Only the old and the new field are repainted, each widened by one pixel for its outline. A
// number of 0 or below means no field is selected.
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
    // kept in the painter's own format: a 1-bit picture would be converted at every paint
    m_logos[logoNumber]
        = picture.isNull() ? picture : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Dropping the scaled copy makes the next paint scale the new picture.
    m_scaledLogos.erase(logoNumber);
}

double LabelCanvas::pixelsPerTwip() const
{
    // The X resolution is used for both axes.
    return double(logicalDpiX()) / platform::TwipsPerInch * m_zoom;
}

int LabelCanvas::toPixels(int twips) const
{
    return int(std::lround(double(twips) * pixelsPerTwip()));
}

int LabelCanvas::toTwips(int pixels) const
{
    return int(std::lround(double(pixels) / pixelsPerTwip()));
}

// Both edges are converted and then subtracted, rather than converting the size, so fields that
// meet in twips also meet in pixels after rounding.
QRect LabelCanvas::fieldRect(const LabelField& field) const
{
    const QRect t = FieldRectTwips(field, m_scale);
    const int left = toPixels(t.left());
    const int top = toPixels(t.top());
    return { left, top, toPixels(t.left() + t.width()) - left, toPixels(t.top() + t.height()) - top };
}

QList<int> LabelCanvas::fieldsAt(QPoint pos) const
{
    QList<int> found;
    if (!m_format) {
        return found;
    }
    // text boxes lie in front of the logos
    QList<int> logos;
    // listOrder is walked backwards, so fields painted later, which lie in front, come first.
    // Logos are then appended after all the other fields, matching the paint order.
    for (auto it = m_format->listOrder.crbegin(); it != m_format->listOrder.crend(); ++it) {
        const LabelField& f = m_format->field(*it);
        if (!f.active || !fieldRect(f).contains(pos)) {
            continue;
        }
        (f.fieldClass() == FieldClass::Logo ? logos : found) << f.number;
    }
    return found + logos;
}

QString LabelCanvas::toolTipAt(QPoint pos) const
{
    // Gives one tooltip line per field under the pointer, front first.
    const QList<int> under = fieldsAt(pos);
    if (under.isEmpty()) {
        return {};
    }
    QStringList kinds;
    for (const int n : under) {
        const LabelField& f = m_format->field(n);
        kinds << FieldListText({ n, f.sample, f.kindText });
    }
    return kinds.join(QLatin1Char('\n'));
}

QRect LabelCanvas::resizeGrip() const
{
    if (!m_format || m_selected <= 0) {
        return {};
    }
    const LabelField& f = m_format->field(m_selected);
    // Only an active box with positive f9 and f10, which is drawn as a frame, gets a grip.
    // Otherwise an empty rectangle is returned, which contains no point.
    if (!f.active || f.fieldClass() != FieldClass::Box || f.f9 <= 0 || f.f10 <= 0) {
        return {};
    }
    const QRect r = fieldRect(f);
    // An 11 x 11 square centred on the field's bottom-right corner.
    return { r.right() - 5, r.bottom() - 5, 11, 11 };
}

QPoint LabelCanvas::ghostDots() const
{
    const LabelField& f = m_format->field(m_selected);
    // DragPosition turns the ghost's top-left corner, in twips, into the field's dot position;
    // both coordinates are then snapped to the grid.
    const QPoint dots = DragPosition(f, QPoint(toTwips(m_ghost.left()), toTwips(m_ghost.top())), m_scale);
    return { Snap(dots.x(), m_grid), Snap(dots.y(), m_grid) };
}

// The box is in painter units, and unitsPerDot is the number of those units per printed dot: 1 for
// printedImage, pixels per dot on screen. For a quarter or three-quarter turn, w and h swap, so
// inner is the unrotated size centred on the origin.
void LabelCanvas::drawContent(QPainter& p, const LabelField& f, const QRectF& box, double unitsPerDot) const
{
    const FieldClass cls = f.fieldClass();
    const int rotation = cls == FieldClass::Logo ? 0 : std::clamp(f.rotation, 0, 3);
    const bool across = rotation == 1 || rotation == 3;
    const double w = across ? box.height() : box.width();
    const double h = across ? box.width() : box.height();
    p.save();
    p.translate(box.center());
    p.rotate(90.0 * rotation);
    const QRectF inner(-w / 2, -h / 2, w, h);
    switch (cls) {
    case FieldClass::Logo: {
        const auto it = m_logos.find(f.param);
        if (it == m_logos.end() || it->second.isNull()) {
            break;
        }
        // scaled once per size: a stretched blit at every paint costs more than all the text
        const QRect target = QRectF(box.topLeft(), box.size()).toAlignedRect();
        if (target.size() == it->second.size()) {
            p.resetTransform();
            p.drawImage(target.topLeft(), it->second);
            break;
        }
        // One scaled copy is kept per logo number and rebuilt whenever the target size changes.
        QImage& scaled = m_scaledLogos[f.param];
        if (scaled.size() != target.size()) {
            scaled = it->second.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
        p.resetTransform();
        p.drawImage(target.topLeft(), scaled);
        break;
    }
    case FieldClass::Barcode: {
        // Ean13Modules gives one character per module. Each '1' becomes a bar one module wide, and
        // the module width is w divided by the module count.
        const QString modules = Ean13Modules(f.sample);
        const double module = w / modules.size();
        for (int i = 0; i < modules.size(); ++i) {
            if (modules.at(i) == QLatin1Char('1')) {
                p.fillRect(QRectF(inner.left() + i * module, inner.top(), module, h), Qt::black);
            }
        }
        break;
    }
    case FieldClass::Line: {
        // f9 is the thickness in dots, at least 1, and it is capped at the box height.
        const double thickness = std::max(f.f9, 1) * unitsPerDot;
        p.fillRect(QRectF(inner.left(), inner.top(), w, std::min(thickness, h)), Qt::black);
        break;
    }
    case FieldClass::Box:
        if (f.f9 > 0 && f.f10 > 0) {
            const double thickness = std::max(f.f11, 1) * unitsPerDot;
            QPainterPath frame;
            frame.addRect(inner);
            // QPainterPath fills with the odd-even rule by default, so the inner rectangle stays a
            // hole and only a frame f11 dots thick is filled.
            frame.addRect(inner.adjusted(thickness, thickness, -thickness, -thickness));
            p.fillPath(frame, Qt::black);
            break;
        }
        // A box without a positive width and height is drawn like a text field.
        [[fallthrough]];
    case FieldClass::Text: {
        const CharCell cell = CharCellOf(f.param);
        // Nothing is drawn for an empty sample or for a character set whose cell height is not
        // positive.
        if (f.sample.isEmpty() || cell.height <= 0) {
            break;
        }
        const CellFont& cf = cellFont(f.param, unitsPerDot);
        p.setFont(cf.font);
        p.setPen(Qt::black);
        p.drawText(inner.topLeft() + QPointF(0, cf.baseline), f.sample);
        break;
    }
    }
    p.restore();
}

const LabelCanvas::CellFont& LabelCanvas::cellFont(int code, double unitsPerDot) const
{
    // The key is the character set code and unitsPerDot rounded to thousandths, so each zoom adds
    // its own entries.
    const auto key = std::make_pair(code, qint64(std::llround(unitsPerDot * 1000)));
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) {
        return it->second;
    }
    // the character set's cells: as wide and as high as the scale prints them, by
    // the font's size and stretch (a scaled painter would draw every glyph as a
    // path instead of from the glyph cache)
    const CharCell cell = CharCellOf(code);
    CellFont cf;
    cf.font = QFont(QStringLiteral("DejaVu Sans Mono"));
    cf.font.setStyleHint(QFont::Monospace);
    // The pixel size is the cell height in painter units, at least 1.
    cf.font.setPixelSize(std::max(1, int(std::lround(cell.height * unitsPerDot))));
    const double natural = QFontMetricsF(cf.font).horizontalAdvance(QLatin1Char('0'));
    if (natural > 0) {
        // The stretch, in percent, makes the advance of '0' match the cell width. For example, a
        // 12-unit cell and a natural advance of 7.5 give 160. It is clamped to the range 1-4000.
        cf.font.setStretch(std::clamp(int(std::lround(100.0 * cell.width * unitsPerDot / natural)), 1, 4000));
    }
    const QFontMetricsF metrics(cf.font);
    // Centres the font's line height inside the cell height, then adds the ascent to get the
    // baseline.
    cf.baseline = (cell.height * unitsPerDot - metrics.height()) / 2 + metrics.ascent();
    return m_fonts.emplace(key, cf).first->second;
}

QImage LabelCanvas::printedImage() const
{
    if (!m_format) {
        return {};
    }
    // One pixel per dot with antialiasing off, so every pixel is simply on or off, as printed.
    // Logos are drawn before the other fields, as on screen.
    QImage image(m_format->width, m_format->height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    const double s = m_scale;
    for (const bool logos : { true, false }) {
        for (const int n : m_format->listOrder) {
            const LabelField& f = m_format->field(n);
            if (!f.active || (f.fieldClass() == FieldClass::Logo) != logos) {
                continue;
            }
            const QRect t = FieldRectTwips(f, m_scale);
            drawContent(p, f, QRectF(t.x() / s, t.y() / s, t.width() / s, t.height() / s), 1.0);
        }
    }
    return image;
}

bool LabelCanvas::event(QEvent* event)
{
    // An empty tip hides any tooltip already shown. The event counts as handled in both cases.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void LabelCanvas::paintEvent(QPaintEvent* event)
{
    m_lastPainted = event->rect();
    QPainter p(this);
    p.setClipRect(event->rect());
    // The whole exposed rectangle is filled here because of WA_OpaquePaintEvent.
    p.fillRect(event->rect(), palette().window());
    if (!m_format) {
        return;
    }
    // One pixel smaller than the widget, matching the extra pixel added in setFormat.
    const QRect outline(0, 0, width() - 1, height() - 1);
    p.fillRect(outline, Qt::white);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(outline);

    const QColor text = palette().color(QPalette::WindowText);
    const double unitsPerDot = pixelsPerTwip() * m_scale;
    const QRect inside(0, 0, width(), height());
    // logos first, the text boxes in front of them
    for (const bool logos : { true, false }) {
        for (const int n : m_format->listOrder) {
            const LabelField& f = m_format->field(n);
            if (!f.active || (f.fieldClass() == FieldClass::Logo) != logos) {
                continue;
            }
            const QRect r = fieldRect(f);
            // Fields outside the exposed rectangle, widened by one pixel, are skipped, so partial
            // updates stay cheap.
            if (!r.intersects(event->rect().adjusted(-1, -1, 1, 1))) {
                continue;
            }
            drawContent(p, f, QRectF(r), unitsPerDot);
            // The field is not fully inside the label's pixel area.
            const bool past = !inside.contains(r);
            if (past) {
                // reaches past the label's edge: it would be cut when printed
                p.fillRect(r, QBrush(QColor(255, 0, 0, 90), Qt::BDiagPattern));
            }
            // A pen width of 0 draws one-pixel lines. Logos are outlined dotted and the other
            // fields solid; the selected field and fields that reach past the edge are outlined in
            // red.
            p.setPen(QPen(
                n == m_selected || past ? QColor(Qt::red) : text, 0, logos ? Qt::DotLine : Qt::SolidLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    if (const QRect grip = resizeGrip(); !grip.isEmpty()) {
        // A 5 x 5 red square is drawn inside the 11 x 11 area that reacts to the mouse.
        p.fillRect(grip.adjusted(3, 3, -3, -3), Qt::red);
    }
    if (m_dragging) {
        p.setPen(QPen(Qt::blue, 0, Qt::DashLine));
        p.drawRect(m_ghost.adjusted(0, 0, -1, -1));
        const LabelField& f = m_format->field(m_selected);
        // The ghost shows the field's sample text, or a fixed text for a logo.
        p.drawText(m_ghost.adjusted(1, 0, -1, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            f.fieldClass() == FieldClass::Logo ? shell::GetResText(4764) : f.sample);
    }
}

void LabelCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_format || m_dragging) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A press on the grip starts a resize from the field's current rectangle. The margin of 6
    // covers the part of the grip that lies outside the field.
    if (resizeGrip().contains(pos)) {
        m_dragging = true;
        m_resizing = true;
        m_moved = false;
        m_pressAt = pos;
        m_ghost = fieldRect(m_format->field(m_selected));
        update(m_ghost.adjusted(-6, -6, 6, 6));
        return;
    }
    const QList<int> under = fieldsAt(pos);
    if (under.isEmpty()) {
        return;
    }
    // the selected field is dragged even when another one lies in front of it
    if (!under.contains(m_selected) || !m_format->field(m_selected).active) {
        emit fieldPressed(under.first());
        return;
    }
    m_dragging = true;
    m_moved = false;
    m_pressAt = pos;
    m_ghost = fieldRect(m_format->field(m_selected));
    // The grab offset keeps the pointer at the same spot inside the ghost while it moves.
    m_grabOffset = pos - m_ghost.topLeft();
    update(m_ghost.adjusted(-1, -1, 1, 1));
}

void LabelCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_dragging) {
        // Without a drag, only the cursor changes: a resize cursor over the grip, a move cursor
        // over the selected field.
        const QList<int> under = m_format ? fieldsAt(pos) : QList<int> {};
        setCursor(resizeGrip().contains(pos)                    ? Qt::SizeFDiagCursor
                : under.contains(m_selected) && m_selected != 0 ? Qt::SizeAllCursor
                                                                : Qt::ArrowCursor);
        return;
    }
    // m_moved stays true once the pointer has left the press point, even if it comes back.
    if (pos != m_pressAt) {
        m_moved = true;
    }
    if (m_resizing) {
        const QRect before = m_ghost;
        // The bottom-right corner follows the pointer, but the ghost stays at least 3 pixels wide
        // and high.
        m_ghost.setBottomRight(
            QPoint(std::max(pos.x(), m_ghost.left() + 2), std::max(pos.y(), m_ghost.top() + 2)));
        update(before.united(m_ghost).adjusted(-6, -6, 6, 6));
        return;
    }
    const QRect before = m_ghost;
    m_ghost.moveTopLeft(pos - m_grabOffset);
    // only the ghost's old and new places are painted again
    update(before.united(m_ghost).adjusted(-1, -1, 1, 1));
    // dragMoved is sent on every move of a drag, but never during a resize.
    emit dragMoved(m_selected, ghostDots());
}

void LabelCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    m_dragging = false;
    if (m_resizing) {
        m_resizing = false;
        update();
        if (m_moved) {
            // The ghost's size goes from pixels to twips, then to dots by integer division by the
            // scale, with a minimum of 1. For example, at 96 dpi and zoom 1, 80 pixels is 1200
            // twips; at scale 2 that is 600 dots, and grid 8 keeps 600.
            const int w = std::max(1, toTwips(m_ghost.width()) / m_scale);
            const int h = std::max(1, toTwips(m_ghost.height()) / m_scale);
            emit resized(m_selected, QSize(Snap(w, m_grid), Snap(h, m_grid)));
        }
        return;
    }
    // A click without movement selects the next field stacked under the pointer and wraps around.
    // For example, with [4, 7, 2] under the pointer and 7 selected, 2 is chosen; with 2 selected,
    // 4 is chosen.
    if (!m_moved && pos == m_pressAt) {
        // a click on the selected field: the next field stacked under the pointer
        update(m_ghost.adjusted(-1, -1, 1, 1));
        const QList<int> under = fieldsAt(pos);
        if (under.size() > 1) {
            emit fieldPressed(under.at((under.indexOf(m_selected) + 1) % under.size()));
        }
        return;
    }
    // The final place is taken from the release point, which can differ from the last move.
    m_ghost.moveTopLeft(pos - m_grabOffset);
    m_dragging = true;
    const QPoint dots = ghostDots();
    m_dragging = false;
    update();
    emit dragFinished(m_selected, dots);
}

void LabelCanvas::keyPressEvent(QKeyEvent* event)
{
    // The step is 10 with Shift held, otherwise 1.
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPoint by;
    switch (event->key()) {
    case Qt::Key_Left:
        by = { -step, 0 };
        break;
    case Qt::Key_Right:
        by = { step, 0 };
        break;
    case Qt::Key_Up:
        by = { 0, -step };
        break;
    case Qt::Key_Down:
        by = { 0, step };
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only an active selected field is nudged, and not during a drag. The arrow key is accepted in
    // every case, so it is not passed to the parent.
    if (m_format && m_selected > 0 && m_format->field(m_selected).active && !m_dragging) {
        emit nudged(m_selected, by);
    }
    event->accept();
}

void LabelCanvas::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl, or with a horizontal-only wheel, the event is ignored so that the parent can
    // scroll.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // The zoom is not clamped here; setZoom clamps it when the request is carried out.
    emit zoomRequested(event->angleDelta().y() > 0 ? m_zoom * WheelStep : m_zoom / WheelStep);
    event->accept();
}

} // namespace kavrel::designers
