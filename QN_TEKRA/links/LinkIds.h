#pragma once
// Command ids, timer ids and progress codes of the processor links: one
// table for the modem link, the host connection, the protocols and the card
// dialogs that route them.
//
// Commands: WM_COMMAND with the id in the low word of wParam, lParam 0,
// always posted to the owner window, which offers them to its protocol
// object first.
//
// | id     | posted by                         | meaning                                  |
// |--------|-----------------------------------|------------------------------------------|
// | 0x8009 | modem link (call states)          | line busy or call failed before connect  |
// | 0x800B | modem link                        | call connected, reader and writer run    |
// | 0x800D | modem link threads                | a read or write on the modem failed      |
// | 0x800F | modem reader; HTTPS post          | a message (modem) or an answer (HTTPS)   |
// | 0x8011 | modem writer; protocols on HTTPS  | a write completed                        |
// | 0x8026 | host connection                   | TIMER0 fell due (waiting for connect)    |
// | 0x8027 | host connection                   | TIMER1 fell due (first byte after connect)|
// | 0x8028 | host connection                   | TIMER2 fell due (response)               |
// | 0x8029 | host connection                   | TIMER3 fell due (settlement)             |
// | 0x802A | host connection                   | TIMER4 fell due (settlement)             |
// | 0x802B | modem link                        | call stopped (nobody acts on it)         |
// | 0x802C | settlement dialog, to itself      | start the settlement run                 |
//
// Timers: TIMER n is timer id 7260 + n (n = 0..4); when it falls due it is
// stopped and posted as command 0x8026 + n.
//
// Progress codes: sent (SendMessage) to the owner as WM_USER + 50 with the
// code in wParam.
//
// | code | meaning                                                        |
// |------|----------------------------------------------------------------|
// | 3    | authorization complete (acknowledged, response parsed)          |
// | 4    | a request, NAK or settlement record is about to be written      |
// | 5    | request written, waiting for the response                       |
// | 6    | settlement: acknowledgement out of sequence; hung up            |
// | 7    | settlement: send-attempts limit exceeded; hung up               |
// | 8    | receive-attempts limit exceeded; hung up                        |
// | 9    | a response arrived without errors and is being acknowledged     |
// | 11   | first dial started                                              |
// | 12   | redialling the primary number                                   |
// | 13   | the host sent EOT; hung up                                      |
// | 14   | settlement: no response, disconnect pair written; hung up       |
// | 15   | modem I/O failed; hung up                                       |
// | 16   | the telephony line could not be opened                          |
// | 17   | the dial could not be started                                   |
// | 18   | redialling the secondary number                                 |
// | 19   | batch or settlement: one response parsed                        |
// | 20   | batch or settlement: the whole run finished; hung up            |

namespace tekra {

constexpr int ID_LINE_BUSY = 0x8009;
constexpr int ID_CONNECTED = 0x800B;
constexpr int ID_IO_FAILED = 0x800D;
constexpr int ID_READ_COMPLETED = 0x800F;
constexpr int ID_WRITE_COMPLETED = 0x8011;
constexpr int ID_TIMER0 = 0x8026;
constexpr int ID_TIMER1 = 0x8027;
constexpr int ID_TIMER2 = 0x8028;
constexpr int ID_TIMER3 = 0x8029;
constexpr int ID_TIMER4 = 0x802A;
constexpr int ID_CALL_STOPPED = 0x802B;
constexpr int ID_START_SETTLEMENT = 0x802C;

constexpr int TIMER0 = 7260;
constexpr int TIMER1 = 7261;
constexpr int TIMER2 = 7262;
constexpr int TIMER3 = 7263;
constexpr int TIMER4 = 7264;
constexpr int kTimerCount = 5;

constexpr unsigned WM_LINK_PROGRESS = 0x0400 + 50;  // WM_USER + 50

enum ProgressCode : int {
    PROGRESS_AUTHORIZED = 3,
    PROGRESS_WRITING = 4,
    PROGRESS_WAITING = 5,
    PROGRESS_ACK_OUT_OF_SEQUENCE = 6,
    PROGRESS_SEND_LIMIT = 7,
    PROGRESS_RECEIVE_LIMIT = 8,
    PROGRESS_ACKNOWLEDGING = 9,
    PROGRESS_DIALING = 11,
    PROGRESS_REDIAL_PRIMARY = 12,
    PROGRESS_HOST_EOT = 13,
    PROGRESS_NO_RESPONSE = 14,
    PROGRESS_IO_FAILED = 15,
    PROGRESS_LINE_UNAVAILABLE = 16,
    PROGRESS_DIAL_FAILED = 17,
    PROGRESS_REDIAL_SECONDARY = 18,
    PROGRESS_RESPONSE_PARSED = 19,
    PROGRESS_RUN_FINISHED = 20,
};

// Control bytes as they travel: 7-bit ASCII with even parity in bit 7.
constexpr unsigned char ENQ = 0x05;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char DC2 = 0x12;
constexpr unsigned char ETB = 0x17;
constexpr unsigned char EOT = 0x84;
constexpr unsigned char BEL = 0x87;
constexpr unsigned char DLE = 0x90;
constexpr unsigned char NAK = 0x95;
constexpr unsigned char STX = 0x82;
constexpr unsigned char ETX = 0x03;

}  // namespace tekra
