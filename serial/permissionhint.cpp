#include "serial/permissionhint.h"

#include "serial/devicegroup.h"

QString permissionHint(const QString &port)
{
    QString hint = QStringLiteral("\n\n Try \"sudo chmod 777 %1\"").arg(port);
    const QString group = QString::fromStdString(deviceGroup(port.toStdString()));
    if (!group.isEmpty() && group != QLatin1String("root"))
        hint += QStringLiteral("\n\n For lasting access, join the group %1 that owns it:\n"
                               " \"sudo usermod -aG %1 $USER\", then log in again")
                    .arg(group);
    return hint;
}
