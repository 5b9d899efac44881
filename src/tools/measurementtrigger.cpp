#include "tools/measurementtrigger.h"

void MeasurementTrigger::arm(const Settings &settings)
{
    m_settings = settings;
    m_state = Armed;
    m_hasPrevious = false;
    m_firedAt = 0;
}

MeasurementTrigger::State MeasurementTrigger::feed(const MeasurementSample &sample)
{
    const double value = sample.quantity(m_settings.channel);
    if (m_state == Armed) {
        // A crossing needs a reading on the other side first: a channel
        // already beyond the level when armed does not fire.
        const bool crossed = m_settings.edge == Rising
                                 ? m_previous < m_settings.level && value >= m_settings.level
                                 : m_previous > m_settings.level && value <= m_settings.level;
        if (m_hasPrevious && crossed) {
            m_state = Fired;
            m_firedAt = sample.msecs;
        }
        m_previous = value;
        m_hasPrevious = true;
    }
    if (m_state == Fired && sample.msecs >= m_firedAt + m_settings.afterMs)
        m_state = Done;
    return m_state;
}
