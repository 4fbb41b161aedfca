#pragma once

#include <QWidget>

namespace kavrel::shell {

/// The splash window shown while the editor starts.
class frmStart : public QWidget
{
    Q_OBJECT

public:
    explicit frmStart(QWidget* parent = nullptr);
    /// Horizontally centred, 1500 twips above the vertical centre.
    void placeOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavrel::shell
