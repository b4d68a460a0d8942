#pragma once
// The modem lines as a port sees them, as plain values that the handle reports and a
// widget shows.

// DTR and RTS are ours (outputs), the rest the device's (inputs). RI is the ring
// indicator, DCD the carrier detect.
struct ModemLines {
    bool dtr = false, rts = false, cts = false, dsr = false, dcd = false, ri = false;

    bool sameInputs(const ModemLines &o) const
    {
        return cts == o.cts && dsr == o.dsr && dcd == o.dcd && ri == o.ri;
    }
    bool operator==(const ModemLines &o) const
    {
        return dtr == o.dtr && rts == o.rts && sameInputs(o);
    }
    bool operator!=(const ModemLines &o) const { return !(*this == o); }
};
