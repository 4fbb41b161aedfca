/*
 * Modal dialog that edits four report page values: a width and a height for each of two frames,
 * the first taller than wide and the second wider than tall. The values are read from the report
 * settings file, named after the program path and name, when the dialog is built. They are written
 * back only by save; cancel rejects without writing.
 */
#include "reports/gui/frmReportSetup.h"

#include "platform/Twips.h"
#include "reports/ReceiptQuery.h"
#include "shell/AppState.h"
#include "shell/Texts.h"
#include "shell/gui/InputHelpers.h"
#include "shell/gui/MainServices.h"
#include "shell/gui/WindowNames.h"

#include <QGroupBox>
#include <QLabel>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace kavrel::reports {

using shell::GetResText;

namespace {

    int twips(int t)
    {
        return platform::TwipsToPixels(t);
    }

} // namespace

frmReportSetup::frmReportSetup(shell::AppState& state, QWidget* parent)
    : QDialog(parent ? parent : shell::MainWindow())
    , m_file(ReportSettingsFile(state.programPath, state.programName))
{
    setObjectName(QString::fromLatin1(shell::windows::frmReportSetup));
    setWindowTitle(GetResText(2654));
    setModal(true);

    // Two frames shaped like the pages they describe.
    const QSize frames[2] = { { 1500, 2500 }, { 2500, 1500 } };
    // left accumulates the frames: 200 + 1500 + 200 + 2500 + 200 = 4600 twips, which becomes the
    // dialog width and the anchor for both buttons.
    int left = twips(200);
    for (int f = 0; f < 2; ++f) {
        auto* frame = new QGroupBox(this);
        frame->setGeometry(left, twips(200), twips(frames[f].width()), twips(frames[f].height()));
        // A label that does not fit the narrow portrait frame wraps, and the boxes move down
        // below its lines.
        int y = twips(150);
        for (int b = 0; b < 2; ++b) {
            auto* label = new QLabel(GetResText(b == 0 ? 2652 : 2653), frame);
            label->setWordWrap(true);
            const int width = twips(frames[f].width() - 200);
            // The label is at least 250 twips high, or its wrapped height at the frame width minus
            // 200 twips, for example 1300 twips in the first frame.
            const int height = std::max(twips(250), label->heightForWidth(width));
            label->setGeometry(twips(100), y, width, height);
            y += height + twips(40);
            QLineEdit* box = new QLineEdit(frame);
            box->setGeometry(twips(100), y, twips(900), twips(300));
            y += twips(300 + 150);
            box->setProperty("tag", QStringLiteral("0"));
            shell::InstallInputFilter(box);
            // Boxes are stored frame by frame: 2f + b gives 0 and 1 in the first frame, 2 and 3 in
            // the second.
            m_boxes[2 * f + b] = box;
        }
        left += twips(frames[f].width() + 200);
    }
    // The box order is width, then height, first for the first frame and then for the second
    // frame; the same order is written back in save.
    const ReportPageSetup setup = ReadReportPageSetup(m_file);
    m_boxes[0]->setText(setup.tableWidth);
    m_boxes[1]->setText(setup.pageHeight);
    m_boxes[2]->setText(setup.tableWidthL);
    m_boxes[3]->setText(setup.pageHeightL);

    m_cancel = new QPushButton(GetResText(1010), this);
    m_cancel->setToolTip(GetResText(1020));
    m_save = new QPushButton(GetResText(1013), this);
    m_save->setToolTip(GetResText(1023));
    const int buttons = twips(2900);
    // With left at 4600 twips, cancel starts at 1900 twips and save at 3200 twips, both 2900 twips
    // from the top.
    m_cancel->setGeometry(left - twips(2700), buttons, twips(1200), twips(400));
    m_save->setGeometry(left - twips(1400), buttons, twips(1200), twips(400));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &frmReportSetup::save);
    // The fixed size is 4600 by 3500 twips, so the laid-out frames are never resized.
    setFixedSize(left, buttons + twips(600));
}

void frmReportSetup::save()
{
    // A file that cannot be written is no reason to keep the dialog open.
    WriteReportPageSetup(
        m_file, { m_boxes[0]->text(), m_boxes[1]->text(), m_boxes[2]->text(), m_boxes[3]->text() });
    accept();
}

} // namespace kavrel::reports
