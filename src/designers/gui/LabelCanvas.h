#pragma once

#include "designers/LabelFormat.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <functional>
#include <map>

class QPainter;

namespace kavrel::designers {

/// The label drawn to scale: its outline, every printed field drawn as the
/// scale prints it (text in its character set's size and rotation, barcodes as
/// bars, logos) inside its box and, while a field is dragged, the ghost box.
/// Geometry is kept in twips as the designer computes it and turned into
/// pixels at the widget's resolution times the zoom; the outline's top-left
/// corner is the widget's origin.
class LabelCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit LabelCanvas(QWidget* parent = nullptr);

    /// The format to draw (owned by the window) and its scale in twips per dot.
    void setFormat(const LabelFormat* format, int scale);
    void setSelected(int fieldNumber);
    int selected() const { return m_selected; }
    /// The picture drawn for a logo number (null: an empty box).
    void setLogoPicture(int logoNumber, const QImage& picture);
    bool hasLogoPicture(int logoNumber) const { return m_logos.count(logoNumber) > 0; }
    void clearLogoPictures()
    {
        m_logos.clear();
        m_scaledLogos.clear();
    }

    /// Screen pixels per twip at the screen's resolution are multiplied by the zoom.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    /// The zoom at which the whole label fits into `area` (pixels).
    double fitZoom(QSize area) const;
    /// A drag ends on a multiple of `dots` (0: anywhere).
    void setGrid(int dots) { m_grid = dots; }
    int grid() const { return m_grid; }

    bool dragging() const { return m_dragging; }
    /// A field's box in widget pixels.
    QRect fieldRect(const LabelField& field) const;
    /// The ghost box in widget pixels (empty when not dragging).
    QRect ghostRect() const { return m_dragging ? m_ghost : QRect(); }
    /// The area the last paint event covered: a drag repaints only the ghost.
    QRect lastPaintedRect() const { return m_lastPainted; }
    /// The kind of the field under a point, as its tool tip shows it ("" for none).
    QString toolTipAt(QPoint pos) const;

    int toPixels(int twips) const;
    int toTwips(int pixels) const;

    /// The label as the scale prints it, one pixel per printer dot: white paper,
    /// black print, no boxes.
    QImage printedImage() const;

signals:
    /// A press on a field's box selects it (not while dragging).
    void fieldPressed(int fieldNumber);
    /// The position the dragged field would get, in dots.
    void dragMoved(int fieldNumber, QPoint dots);
    /// The button was released over the label: the field takes the position.
    void dragFinished(int fieldNumber, QPoint dots);
    /// Arrow keys move the selected field by `dots`.
    void nudged(int fieldNumber, QPoint dots);
    /// Ctrl + wheel asked for another zoom.
    void zoomRequested(double zoom);
    /// The lower right corner of the selected box was dragged: its new size in dots.
    void resized(int fieldNumber, QSize dots);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    /// The fields under a point, front first.
    QList<int> fieldsAt(QPoint pos) const;
    QPoint ghostDots() const;
    /// The grip that resizes the selected box: its lower right corner.
    QRect resizeGrip() const;
    double pixelsPerTwip() const;
    /// Draws what the field prints into `box` (its rotated box); `unitsPerDot`
    /// is the size of one printer dot in the painter's units.
    void drawContent(QPainter& p, const LabelField& f, const QRectF& box, double unitsPerDot) const;

    struct CellFont
    {
        QFont font;
        double baseline = 0; // from the top of the cell
    };
    /// The font of a character set at a size, made once.
    const CellFont& cellFont(int code, double unitsPerDot) const;

    mutable std::map<std::pair<int, qint64>, CellFont> m_fonts;
    const LabelFormat* m_format = nullptr;
    int m_scale = 10;
    double m_zoom = 1.0;
    int m_grid = 0;
    int m_selected = 0;
    std::map<int, QImage> m_logos;
    mutable std::map<int, QImage> m_scaledLogos; // at the size last drawn
    bool m_dragging = false;
    bool m_moved = false;
    bool m_resizing = false;
    QPoint m_pressAt;
    QRect m_ghost;
    QPoint m_grabOffset;
    QRect m_lastPainted;
};

} // namespace kavrel::designers
