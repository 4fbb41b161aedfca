#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QPushButton;

namespace kavrel::shell {
class AppState;
}

namespace kavrel::maintenance {

/// A link of the about window: blue, red and underlined while the mouse is on
/// it; releasing the button over it opens its target.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    LinkLabel(const QString& caption, QString target, QWidget* parent);
    QString target() const { return m_target; }

signals:
    void activated(const QString& target);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paint(const char* colour, bool underline);
    QString m_target;
};

/// The about window: title, version, the support links and the system
/// information program.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit frmAbout(shell::AppState& state, QWidget* parent = nullptr);

    LinkLabel* mailLink() const { return m_mail; }
    LinkLabel* webLink() const { return m_web; }
    /// Replaces the opening of links and the start of programs (tests).
    void setOpeners(
        std::function<bool(const QString&)> openLink, std::function<bool(const QStringList&)> startProgram);

public slots:
    /// `CmdSysinfo`: starts the system information program or says it is not there.
    void CmdSysinfo_Click();
    void openLink(const QString& target);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    LinkLabel* m_mail;
    LinkLabel* m_web;
    std::function<bool(const QString&)> m_openLink;
    std::function<bool(const QStringList&)> m_startProgram;
};

} // namespace kavrel::maintenance
