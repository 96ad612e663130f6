// The WebSocket tests' peer: npm `ws` on 127.0.0.1 over plain HTTP and over HTTPS (the
// certificate and key in the folder given as the first argument), each on a port of its own.
// Prints {"ws": port, "wss": port} on one line once both listen, and ends when its standard input
// closes. What a connection does is chosen by its path:
//   /echo                    every message back, text as text and binary as binary
//   /close/<code>/<reason>   a close frame with that code and reason, at once
//   /terminate               the socket destroyed without a close frame
//   /burst/<n>               n text messages "m0".., one binary message [1, 2, 3], then close 4000 "done"
//   /big/<bytes>             one binary message of that many bytes (byte i is i & 0xff)
//   /flood/<kind>/<bytes>/<count>/<ending>
//                            count messages (0: without end) of kind "text" or "binary", each
//                            sent as soon as the last has gone into the socket, so that what the
//                            client does not read holds the server back; message i: binary, its
//                            index as 4 bytes little-endian, then byte k is (i + k) & 0xff; text,
//                            "<i>:" filled up to that many bytes with the letter 'a' + i % 26.
//                            Then the ending: "close" (code 4000, reason "flooded") or
//                            "terminate" (the socket destroyed without a close frame)
//   /url/...                 the request's path as the server received it
//   /record                  keeps what arrives; on the text "report" answers with the list as JSON
//   /refuse                  the handshake answered with 403
//   /hang                    the handshake never answered
//   /raw/<hex>               the handshake done by hand, then these bytes as they are
//   /silent/<hex>[/answer]   as /raw, then silent: never ends the connection (with "answer", a
//                            close frame from the client gets one back with the same payload)
//   /silent-report           once the client of every silent connection has ended its side:
//                            the frames each received, unmasked ([{frames: [{op, payload (hex)}]}]),
//                            as one text message; the silent connections are then destroyed
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const { WebSocketServer } = require('ws');

const certDir = process.argv[2];
const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });
const held = [];
const silent = [];

// Calls onFrame(opcode, payload) for each whole frame the client sends (unmasked). The client's
// frames are read whole: its pong and its close can arrive in one chunk.
function readClientFrames(socket, onFrame) {
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    while (pending.length >= 2) {
      let length = pending[1] & 0x7f, at = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2), at = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2)), at = 10;
      }
      const masked = (pending[1] & 0x80) !== 0;
      const mask = masked ? pending.subarray(at, at + 4) : null;
      if (masked) at += 4;
      if (pending.length < at + length) return;
      const opcode = pending[0] & 0x0f;
      const payload = Buffer.from(pending.subarray(at, at + length));
      if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
      pending = pending.subarray(at + length);
      onFrame(opcode, payload);
    }
  });
}

function acceptByHand(request, socket) {
  const accept = crypto.createHash('sha1')
    .update(request.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
    'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n');
}

function describe(data, isBinary) {
  return isBinary ? { binary: Buffer.from(data).toString('hex') } : { text: data.toString('utf8') };
}

wss.on('connection', (ws, request) => {
  const parts = request.url.split('/').slice(1).map(decodeURIComponent);
  ws.on('error', () => {});
  switch (parts[0]) {
    case 'echo':
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
      break;
    case 'close':
      ws.close(Number(parts[1]), parts[2] || '');
      break;
    case 'terminate':
      setTimeout(() => ws.terminate(), 20);
      break;
    case 'burst': {
      const n = Number(parts[1]);
      for (let i = 0; i < n; i++) ws.send('m' + i);
      ws.send(Buffer.from([1, 2, 3]), { binary: true });
      ws.close(4000, 'done');
      break;
    }
    case 'big': {
      const bytes = Buffer.alloc(Number(parts[1]));
      for (let i = 0; i < bytes.length; i++) bytes[i] = i & 0xff;
      ws.send(bytes, { binary: true });
      break;
    }
    case 'flood': {
      const text = parts[1] === 'text', size = Number(parts[2]), count = Number(parts[3]);
      const pattern = Buffer.alloc(size + 256);
      for (let k = 0; k < pattern.length; k++) pattern[k] = k & 0xff;
      const message = (i) => {
        if (text) return (i + ':').padEnd(size, String.fromCharCode(97 + (i % 26)));
        const bytes = Buffer.from(pattern.subarray(i & 0xff, (i & 0xff) + size));
        if (size >= 4) bytes.writeUInt32LE(i >>> 0, 0);
        return bytes;
      };
      let i = 0;
      const next = (error) => {
        if (error || ws.readyState !== ws.OPEN) return;
        if (count > 0 && i === count) {
          if (parts[4] === 'terminate') ws.terminate();
          else ws.close(4000, 'flooded');
          return;
        }
        ws.send(message(i++), { binary: !text }, next);
      };
      next();
      break;
    }
    case 'url':
      ws.send(request.url);
      break;
    case 'silent-report': {
      // Answers once every silent connection's client has ended its side.
      const answer = () => {
        if (!silent.every((c) => c.clientEnded)) return;
        ws.send(JSON.stringify(silent.map((c) => ({ frames: c.frames }))));
        for (const c of silent.splice(0)) c.socket.destroy();
      };
      for (const c of silent) c.onEnd = answer;
      answer();
      break;
    }
    case 'record': {
      const seen = [];
      ws.on('message', (data, isBinary) => {
        if (!isBinary && data.toString() === 'report') ws.send(JSON.stringify(seen));
        else seen.push(describe(data, isBinary));
      });
      break;
    }
    default:
      ws.close(1011, 'unknown path');
  }
});

function upgrade(request, socket, head) {
  socket.on('error', () => {});
  const parts = request.url.split('/').slice(1);
  if (parts[0] === 'refuse') {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  if (parts[0] === 'hang') {
    held.push(socket);
    return;
  }
  if (parts[0] === 'raw') {
    acceptByHand(request, socket);
    socket.write(Buffer.from(parts[1] || '', 'hex'));
    // A close frame from the client (or its end of the stream) ends the connection.
    let ended = false;
    readClientFrames(socket, (opcode) => {
      if (opcode === 8 && !ended) {
        ended = true;
        socket.end();
      }
    });
    socket.on('end', () => socket.end());
    held.push(socket);
    return;
  }
  if (parts[0] === 'silent') {
    acceptByHand(request, socket);
    socket.write(Buffer.from(parts[1] || '', 'hex'));
    const connection = { socket: socket, frames: [], clientEnded: false, onEnd: null };
    readClientFrames(socket, (opcode, payload) => {
      connection.frames.push({ op: opcode, payload: payload.toString('hex') });
      if (opcode === 8 && parts[2] === 'answer') socket.write(Buffer.concat([Buffer.from([0x88, payload.length]), payload]));
    });
    const ended = () => {
      if (connection.clientEnded) return;
      connection.clientEnded = true;
      if (connection.onEnd) connection.onEnd();
    };
    socket.on('end', ended);
    socket.on('close', ended);
    silent.push(connection);
    return;
  }
  wss.handleUpgrade(request, socket, head, (ws) => wss.emit('connection', ws, request));
}

const plain = http.createServer((req, res) => res.end('not a socket'));
const secure = https.createServer({
  cert: fs.readFileSync(certDir + '/cert.pem'),
  key: fs.readFileSync(certDir + '/key.pem'),
}, (req, res) => res.end('not a socket'));
plain.on('upgrade', upgrade);
secure.on('upgrade', upgrade);

plain.listen(0, '127.0.0.1', () => {
  secure.listen(0, '127.0.0.1', () => {
    process.stdout.write(JSON.stringify({ ws: plain.address().port, wss: secure.address().port }) + '\n');
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
