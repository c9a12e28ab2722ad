// ICMP echo and RFC 1393 traces (protocols 2 and 3).
#include "veltengine.h"

bool velt_build_icmp_template(_velt_session_params *)
{
    return true;
}

void velt_icmp_loop(_velt_session_params *s)
{
    velt_printf(s, "ICMP traces are not available in this build.\n");
}
