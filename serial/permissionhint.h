#pragma once
// What the "Open port failed" balloon adds when the system refused a port: how to get
// access, or who may be holding it.

#include <QString>

// Where a group other than the superuser's owns the device: joining that group. Otherwise
// a udev rule that gives the device to this account alone each time it appears. Never
// opening the device to every user, as a chmod would until the next plug.
QString permissionHint(const QString &port);
// Another program holds the port, or a pseudo-terminal still holds the exclusive open of
// a program that was killed.
QString busyHint(const QString &port);
// The hint for the refusal `reason` (the port's own error text): one of the above, or
// empty for a refusal that has none.
QString refusedOpenHint(const QString &port, const QString &reason);
