#pragma once

#include "tools/measurementlog.h"

// A scope's single trigger on the recorded readings: armed, it waits for a
// channel to cross a level in the chosen direction, then for the time
// after it, and is done. QtCore only, fed one sample at a time.
class MeasurementTrigger
{
public:
    // The numbers of MeasurementSample::quantity.
    enum Channel
    {
        Isen1,
        Isen2,
        Supply
    };
    enum Edge
    {
        Rising,
        Falling
    };
    enum State
    {
        Idle,
        Armed,
        Fired,
        Done
    };

    struct Settings
    {
        Channel channel = Isen1;
        Edge edge = Rising;
        double level = 0;
        qint64 beforeMs = 0;
        qint64 afterMs = 0;
    };

    void arm(const Settings &settings);
    void disarm() { m_state = Idle; }
    // The state after this sample.
    State feed(const MeasurementSample &sample);
    State state() const { return m_state; }
    const Settings &settings() const { return m_settings; }
    // When the level was crossed: the first sample at or beyond it.
    qint64 firedAt() const { return m_firedAt; }

private:
    Settings m_settings;
    State m_state = Idle;
    bool m_hasPrevious = false;
    double m_previous = 0;
    qint64 m_firedAt = 0;
};
