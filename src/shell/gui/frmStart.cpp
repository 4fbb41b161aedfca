/*
 * Paints the start splash window itself and places it on the primary screen: a fixed 480 by 260
 * frameless window whose picture is drawn from shapes and whose caption is its window title.
 * placeOnScreen must be called after construction to position it; without a primary screen the
 * window stays where it is.
 */
#include "shell/gui/frmStart.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace kavrel::shell {

frmStart::frmStart(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmStart"));
    // paintEvent draws the window title as the caption, so changing the title changes the shown
    // text.
    setWindowTitle(QStringLiteral("1000"));
    setFixedSize(480, 260);
}

void frmStart::placeOnScreen()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) {
        return;
    }
    const QRect area = s->geometry();
    // A twip is 1/1440 inch. At 96 logical dots per inch, 1500 twips give qRound(1500 × 96 / 1440)
    // = 100 pixels above the centre.
    const double pixelsPerTwip = s->logicalDotsPerInch() / 1440.0;
    const int above = qRound(1500 * pixelsPerTwip);
    move(area.center().x() - width() / 2, area.center().y() - height() / 2 - above);
}

void frmStart::paintEvent(QPaintEvent*)
{
    // The product picture: a scale platform with a printed label, drawn so that no
    // image file has to be found at start.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(28, 72, 120));
    bg.setColorAt(1, QColor(12, 36, 64));
    p.fillRect(rect(), bg);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 234, 240));
    p.drawRoundedRect(QRectF(40, 150, 170, 22), 6, 6);
    p.drawRect(QRectF(110, 172, 30, 40));
    p.drawRoundedRect(QRectF(60, 212, 130, 16), 4, 4);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(150, 70, 56, 70));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    // Nine bars 5 pixels apart, from x 158 to x 198, inside the white label at x 150 to 206.
    for (int i = 0; i < 9; ++i) {
        p.drawLine(QPointF(158 + i * 5, 120), QPointF(158 + i * 5, 134));
    }
    p.setPen(QColor(255, 255, 255));
    QFont title = font();
    title.setPointSize(26);
    title.setBold(true);
    p.setFont(title);
    // The text area starts to the right of the picture and keeps a 10-pixel right margin.
    p.drawText(QRect(230, 60, width() - 240, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KAVREL"));
    QFont caption = font();
    caption.setPointSize(11);
    p.setFont(caption);
    p.drawText(
        QRect(230, 120, width() - 240, 80), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, windowTitle());
}

} // namespace kavrel::shell
