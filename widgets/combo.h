#pragma once
// A combo box that announces a mouse press before its list opens, so that a handler can
// refill the list first.

#include <QComboBox>

class Combo : public QComboBox {
    Q_OBJECT
public:
    explicit Combo(QWidget *parent = nullptr);

public slots:
    // Sets the edit text whether or not the list holds it. Hides QComboBox's own, which
    // only selects an existing entry.
    void setCurrentText(const QString &text);

signals:
    // A mouse press reached the box; emitted before the list is shown. Opening the list
    // from the keyboard does not emit it.
    void listShowEntered();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
