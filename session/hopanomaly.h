#pragma once

// What a trace infers about the gateway after a hop, kept per replying address.
enum HopAnomaly {
    NoAnomaly = 0,
    StatefulFirewallAnomaly = 1, // the next gateway may statefully inspect packets
    FlagFilterAnomaly = 2,       // it may implement a flag-based state filter
    ReusedTtlAnomaly = 3,        // it may errantly reply with reused TTLs (4.2-3 BSD bug)
};
