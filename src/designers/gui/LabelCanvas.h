#pragma once

#include "designers/LabelFormat.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>

namespace kavrel::designers {

/// The label drawn to scale: its outline, one box per printed field and, while
/// a field is dragged, the ghost box. Geometry is kept in twips as the designer
/// computes it and turned into pixels at the widget's resolution; the outline's
/// top-left corner is the widget's origin.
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
    void clearLogoPictures() { m_logos.clear(); }

    bool dragging() const { return m_dragging; }
    /// A field's box in widget pixels.
    QRect fieldRect(const LabelField& field) const;
    /// The ghost box in widget pixels (empty when not dragging).
    QRect ghostRect() const { return m_dragging ? m_ghost : QRect(); }
    /// The area the last paint event covered: a drag repaints only the ghost.
    QRect lastPaintedRect() const { return m_lastPainted; }

    int toPixels(int twips) const;
    int toTwips(int pixels) const;

signals:
    /// A press on a field's box (not while dragging).
    void fieldPressed(int fieldNumber);
    /// The position the dragged field would get, in dots.
    void dragMoved(int fieldNumber, QPoint dots);
    /// The button was released over the label: the field takes the position.
    void dragFinished(int fieldNumber, QPoint dots);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int fieldAt(QPoint pos) const;
    QPoint ghostDots() const;

    const LabelFormat* m_format = nullptr;
    int m_scale = 10;
    int m_selected = 0;
    std::map<int, QImage> m_logos;
    bool m_dragging = false;
    QRect m_ghost;
    QPoint m_grabOffset;
    QRect m_lastPainted;
};

} // namespace kavrel::designers
