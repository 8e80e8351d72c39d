// The kinds of the timed host spans: the native units' loader and capture
// time theirs through their debug face, and the debug server names them.
#pragma once

// Span kinds the host records (the debug server names them).
enum HostSpanKind : int {
    kSpanAutocaptureTick = 1,
    kSpanProviderPoll = 2,
    kSpanPublishCommit = 3,
    kSpanLoaderRescan = 4,
    kSpanDllRegister = 5,
    kSpanLazyLoad = 6,
    kSpanCaptureOnDma = 7,
    kSpanCaptureBeforeDma = 8,
    kSpanAcRequest = 9,
    kSpanAcDoneJoin = 10,
    kSpanAcPrepareImage = 11,
    kSpanAcChild = 12
};
