// TCP multi-port traces (protocol 4).
#include "veltengine.h"

void velt_multiport_loop(_velt_session_params *s)
{
    velt_printf(s, "TCP multi-port traces are not available in this build.\n");
}
