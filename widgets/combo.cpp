/*
 * Routes new text to the edit field or the list, and signals presses before QComboBox handles
 * them.
 */
#include "widgets/combo.h"

Combo::Combo(QWidget *parent) : QComboBox(parent) {}

void Combo::setCurrentText(const QString &text)
{
    if (isEditable())
        setEditText(text);
    else
        QComboBox::setCurrentText(text);
}

void Combo::mousePressEvent(QMouseEvent *event)
{
    emit listShowEntered();
    QComboBox::mousePressEvent(event);
}
