#pragma once
// What the event loop would still have done once it stopped.
//
// Screens and connections that close let go of their parts on later turns of
// the event loop: a coroutine woken by a reply aborted as its connection
// closed resumes on the next turn, and objects go with deleteLater(). After
// the loop's last turn nothing runs them, and what they held stays: a bridge
// connection's network managers, each with a thread of its own that then
// runs on into the program's exit, while the exit tears down what it uses.
void finishLeftWork();
