// A path-heavy 2D frame written the way canvas games draw their vector parts: 1,000 shapes a
// frame (circles, rounded rectangles and curves), each filled and stroked, in several colours and
// two gradients, over a cleared 1024 x 768 main canvas. The shapes drift, so every frame is new.
(function () {
  var canvas = document.getElementById("screen");
  var ctx = canvas.getContext("2d");
  var W = canvas.width, H = canvas.height, COUNT = 1000;
  var seed = 2024;
  function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
  var colours = ["#e04040", "#40a0e0", "#f0c030", "#50c070", "rgba(160, 80, 200, 0.7)"];
  var shapes = [];
  for (var i = 0; i < COUNT; ++i) {
    shapes.push({ kind: i % 3, x: random() * W, y: random() * H, r: 6 + random() * 18,
                  vx: random() - 0.5, vy: random() - 0.5, colour: colours[i % colours.length] });
  }
  var linear = ctx.createLinearGradient(0, 0, W, 0);
  linear.addColorStop(0, "#ff0000"); linear.addColorStop(1, "#0000ff");
  var radial = ctx.createRadialGradient(W / 2, H / 2, 20, W / 2, H / 2, 400);
  radial.addColorStop(0, "#ffffff"); radial.addColorStop(1, "#208040");
  function roundRect(x, y, w, h, r) {
    ctx.moveTo(x + r, y);
    ctx.lineTo(x + w - r, y); ctx.quadraticCurveTo(x + w, y, x + w, y + r);
    ctx.lineTo(x + w, y + h - r); ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
    ctx.lineTo(x + r, y + h); ctx.quadraticCurveTo(x, y + h, x, y + h - r);
    ctx.lineTo(x, y + r); ctx.quadraticCurveTo(x, y, x + r, y);
    ctx.closePath();
  }
  function frame() {
    ctx.fillStyle = "#101418";
    ctx.fillRect(0, 0, W, H);
    ctx.lineWidth = 2;
    ctx.strokeStyle = "#000000";
    for (var i = 0; i < COUNT; ++i) {
      var s = shapes[i];
      s.x = (s.x + s.vx + W) % W; s.y = (s.y + s.vy + H) % H;
      ctx.fillStyle = i % 17 == 0 ? linear : i % 19 == 0 ? radial : s.colour;
      ctx.beginPath();
      if (s.kind == 0) {
        ctx.arc(s.x, s.y, s.r, 0, Math.PI * 2);
      } else if (s.kind == 1) {
        roundRect(s.x - s.r, s.y - s.r * 0.6, s.r * 2, s.r * 1.2, s.r * 0.3);
      } else {
        ctx.moveTo(s.x - s.r, s.y);
        ctx.bezierCurveTo(s.x - s.r / 2, s.y - s.r, s.x + s.r / 2, s.y + s.r, s.x + s.r, s.y);
        ctx.quadraticCurveTo(s.x, s.y + s.r * 1.5, s.x - s.r, s.y);
      }
      ctx.fill();
      ctx.stroke();
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
