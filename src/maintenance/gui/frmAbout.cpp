/*
 * Builds the about dialog: title and version labels, a support text, two LinkLabels for mail and
 * web, and OK and system-information buttons. LinkLabel recolours itself on hover and emits
 * activated with its target when left-clicked. frmAbout sends both links to openLink, which
 * filters the target and passes it to the hook set by setOpeners, or otherwise to
 * QDesktopServices. The system-information button starts its command the same way, through the
 * hook or as a detached process. Every way of closing ends in done, which resets the shell's top
 * form.
 */
#include "maintenance/gui/frmAbout.h"

#include "maintenance/AboutInfo.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/FormTexts.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/MessageBox.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrel::maintenance {

LinkLabel::LinkLabel(const QString& caption, QString target, QWidget* parent)
    : QLabel(caption, parent)
    , m_target(std::move(target))
{
    setCursor(Qt::PointingHandCursor);
    paint("blue", true);
}

void LinkLabel::paint(const char* colour, bool underline)
{
    QFont f = font();
    f.setUnderline(underline);
    setFont(f);
    QPalette p = palette();
    // WindowText is the role QLabel draws its text with, so this sets the visible link colour.
    p.setColor(QPalette::WindowText, QColor(QLatin1String(colour)));
    setPalette(p);
}

void LinkLabel::enterEvent(QEnterEvent* event)
{
    paint("red", true);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    paint("blue", true);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the label counts; pressing on it and dragging off before
    // releasing opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The label stays black until the mouse leaves, when leaveEvent paints it blue again.
        paint("black", true);
        emit activated(m_target);
    }
    QLabel::mouseReleaseEvent(event);
}

frmAbout::frmAbout(shell::AppState& state, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow(),
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("1105"));
    setModal(true);
    auto* title = new QLabel(QStringLiteral("1000"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    auto* version = new QLabel(QStringLiteral("1302"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    for (QLabel* l : { title, version }) {
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setPointSizeF(9.75);
        l->setFont(f);
    }
    auto* support = new QLabel(QStringLiteral("1303"), this);
    support->setObjectName(QStringLiteral("Label2"));

    const QString mail = shell::GetResText(4966);
    // The mail link shows text 4966 but targets what MailLinkTarget builds from that text, the
    // program name and the version numbers. The web link's target is its own caption.
    m_mail = new LinkLabel(mail,
        MailLinkTarget(
            mail, state.programName, KAVREL_VERSION_MAJOR, KAVREL_VERSION_MINOR, KAVREL_VERSION_REVISION),
        this);
    m_mail->setObjectName(QStringLiteral("Label1_0"));
    const QString web = shell::GetResText(4968);
    m_web = new LinkLabel(web, web, this);
    m_web->setObjectName(QStringLiteral("Label1_2"));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* ok = new QPushButton(QStringLiteral("1010"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* sysinfo = new QPushButton(QStringLiteral("1011"), this);
    sysinfo->setObjectName(QStringLiteral("CmdSysinfo"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(sysinfo);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addSpacing(8);
    layout->addWidget(support);
    layout->addWidget(m_mail);
    layout->addWidget(m_web);
    layout->addWidget(line);
    layout->addLayout(buttons);

    shell::LoadFormTexts(this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(sysinfo, &QPushButton::clicked, this, &frmAbout::CmdSysinfo_Click);
    connect(m_mail, &LinkLabel::activated, this, &frmAbout::openLink);
    connect(m_web, &LinkLabel::activated, this, &frmAbout::openLink);
    adjustSize();
    // Fixing the size right after adjustSize keeps the dialog at the size its loaded texts need.
    setFixedSize(size());
    if (QWidget* main = shell::MainWindow()) {
        move(main->geometry().center() - rect().center());
    }
}

void frmAbout::setOpeners(
    std::function<bool(const QString&)> openLink, std::function<bool(const QStringList&)> startProgram)
{
    m_openLink = std::move(openLink);
    m_startProgram = std::move(startProgram);
}

void frmAbout::openLink(const QString& target)
{
    // A text table may be edited by the user: only mail and web links are opened.
    if (!IsOpenableLink(target)) {
        return;
    }
    // The hook's return value is ignored here, so a failed open gives no message.
    if (m_openLink) {
        m_openLink(target);
    } else {
        QDesktopServices::openUrl(QUrl(target));
    }
}

void frmAbout::CmdSysinfo_Click()
{
    const QStringList command = SystemInfoCommand();
    bool started = false;
    if (!command.isEmpty()) {
        // startDetached takes the first element as the program and the rest as its arguments.
        started = m_startProgram ? m_startProgram(command)
                                 : QProcess::startDetached(command.first(), command.mid(1));
    }
    // An empty command and a failed start both end in information message 4969.
    if (!started) {
        shell::ShowMsg(shell::GetResText(4969), shell::GetResText(1001), shell::MsgIcon::Information,
            shell::MsgButtons::Ok, this);
    }
}

void frmAbout::keyPressEvent(QKeyEvent* event)
{
    // Plain Escape accepts instead of QDialog's usual reject, so it closes like OK.
    if (event->key() == Qt::Key_Escape
        && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        return; // Escape with a modifier does nothing
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::done(int result)
{
    shell::SetTopForm(0);
    QDialog::done(result);
}

} // namespace kavrel::maintenance
