#pragma once
// What the "Open port failed" balloon adds when the system refused access to a port.

#include <QString>

// The quick fix for this session and, where a group owns the device, the lasting one:
// joining that group. The superuser's group is never suggested.
QString permissionHint(const QString &port);
