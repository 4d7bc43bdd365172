#pragma once
// The console's network layer as the program starts it (the login core's network start,
// through the console's services): the messaging bridge registered as the layer's
// second part, on System/LocalIpAddr and the console's UDP port plus one, answering the
// chat peer only while this console's login runs; the server-data cache's connection as
// its third part; then NetStart. The program and the tests start the layer only through
// this function, so the tests see the bridge wired as the console wires it.
//
// 0, or NetStart's failure (-1 UDP service, -2 messaging bridge, -3 database).
int StartConsoleNetwork();
