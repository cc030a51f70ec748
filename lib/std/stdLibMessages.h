// The support library's own message records, reported by its modules.
#pragma once

#include "stdMessages.h"

extern msgMessage stdMsgDiedDueToSignal;
extern msgMessage stdMsgStrayQuote;
extern msgMessage stdMsgStrayBracket;
extern msgMessage stdMsgStrayBackslash;
extern msgMessage stdMsgCoreDumped;
extern msgMessage stdMsgCannotOpenOutputFile;
extern msgMessage stdMsgCannotOpenInputFile;
extern msgMessage stdMsgExecFailed;
extern msgMessage stdMsgWaitFailed;
extern msgMessage stdMsgForkFailed;
extern msgMessage stdMsgArgumentTooLong;
extern msgMessage stdMsgMemoryAllocationFailure;
extern msgMessage stdMsgBailingOut;
extern msgMessage stdMsgCannotWriteStream;      // stream, system's error text
