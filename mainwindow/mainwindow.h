#pragma once

#include <QMainWindow>

#include "ui_mainwindow.h"

class MainWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    void setTabWidth(int n);

    // Parent of every file dialog and message box: hidden, parentless, unstyled.
    QWidget *defaultStyleWidget = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};
