#pragma once
// The Send Pace dialog: none, a pause after each character or each line, or each line
// after the device's prompt, with their values.

#include <QDialog>

#include "formats/pacesetting.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QSpinBox;

class PaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit PaceDialog(const PaceSetting &pace, QWidget *parent = nullptr);

    PaceSetting pace() const;

    void accept() override;

private:
    void updateEnabled();

    QButtonGroup *_modes = nullptr;
    QSpinBox *_characterMs = nullptr;
    QSpinBox *_lineMs = nullptr;
    QLineEdit *_prompt = nullptr;
    QSpinBox *_timeoutMs = nullptr;
    QLabel *_problem = nullptr;
};
