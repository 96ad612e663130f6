// The mini-game adapter (runtime modes 1 and 2). Its place in the built-in block is fixed here;
// its content arrives with the mini-game runtime.
