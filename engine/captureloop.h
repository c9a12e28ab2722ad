// The capture loop shared by the engines and the common start of their
// frame handlers.
#pragma once

#include "frameparser.h"
#include "velt.h"

struct pcap_pkthdr;

// Runs the capture loop: one scheduler pass at once, then repeatedly waits
// at most session->next_pass_ms for frames, dispatches them to `on_frame`
// and runs `pass`; ends when `pass` returns 1 or the status turns negative.
typedef void (*velt_frame_handler)(_velt_session_params *session, const struct pcap_pkthdr *header,
                                   const unsigned char *frame);
typedef int (*velt_scheduler_pass)(_velt_session_params *session);
void velt_capture_loop(_velt_session_params *session, velt_frame_handler on_frame, velt_scheduler_pass pass);
// The start of a frame handler: event 45, a scheduler pass, then the
// bounded parse into `frame`. False when the frame is to be dropped (the
// trace concluded or stopped, or the frame is not one the engine reads).
bool velt_open_frame(_velt_session_params *session, const unsigned char *bytes,
                     const struct pcap_pkthdr *header, velt_scheduler_pass pass, velt_frame *frame);

// An event about the frame being read (sent at verbosity `level` and above).
// With own_frames_only it is held until the frame matches a probe, and
// dropped when it matches none. True when the trace has stopped.
bool velt_frame_event(_velt_session_params *session, int level, int code, void *param = nullptr);
// The frame being read matched a probe: its held events go out now. False
// when the trace has stopped.
bool velt_frame_matched(_velt_session_params *session);
