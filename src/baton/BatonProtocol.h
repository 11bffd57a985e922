// Internal: the bytes of the Radio Baton's protocol, shared by the
// interpreter of its reports and the commands sent to it.
#ifndef TAMBLO_BATON_BATON_PROTOCOL_H
#define TAMBLO_BATON_BATON_PROTOCOL_H

namespace tamblo::detail {

// Status bytes. The baton reports on 0xA0; 0xA1..0xA4 carry calibration
// nibbles, 0xA5..0xA8 buf nibbles, 0xAA and 0xAB its sequence counter. Every
// command of ours on 0xA0 follows 0xAF, which breaks running status.
constexpr int kReportStatus = 0xA0;
constexpr int kCalibrationFirst = 0xA1;
constexpr int kCalibrationLast = 0xA4;
constexpr int kBufFirst = 0xA5;
constexpr int kBufLast = 0xA8;
constexpr int kSequenceStatus = 0xAA;
constexpr int kSequenceStatusToo = 0xAB;
constexpr int kBreakStatus = 0xAF;

// The first data byte of our 0xA0 commands.
constexpr int kMessageCommand = 0x0E;
constexpr int kBufRequest = 0x0F;
constexpr int kCalibrationRequest = 0x10;
constexpr int kReportingCommand = 0x11;
constexpr int kReportingOnValue = 0x7F;
constexpr int kQueryCode = 0;
constexpr int kStickLevelsCode = 3;

constexpr int kBufCount = 16;
constexpr int kCalibrationCompleteIndex = 21;
constexpr int kDataMask = 0x7F;

}  // namespace tamblo::detail

#endif
