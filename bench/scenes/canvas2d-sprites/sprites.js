// A sprite scene written the way 2D canvas games draw: one 32 x 32 image with soft (alpha
// blended) edges, drawn with drawImage once for every sprite each frame over a cleared 1024 x 768
// main canvas. The page sets SPRITE_COUNT before this file runs.
(function () {
  var canvas = document.getElementById("screen");
  canvas.width = 1024;
  canvas.height = 768;
  var ctx = canvas.getContext("2d");
  var W = canvas.width, H = canvas.height, SIZE = 32, COUNT = SPRITE_COUNT;

  // Sprites from a fixed seed, so that every run draws the same frames.
  var seed = 12345;
  function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; }
  var px = new Float32Array(COUNT), py = new Float32Array(COUNT);
  var vx = new Float32Array(COUNT), vy = new Float32Array(COUNT);
  for (var s = 0; s < COUNT; ++s) {
    px[s] = random() * (W - SIZE); py[s] = random() * (H - SIZE);
    vx[s] = (random() - 0.5) * 6; vy[s] = (random() - 0.5) * 6;
  }

  var sprite = new Image();
  function frame() {
    ctx.fillStyle = "#141a29";
    ctx.fillRect(0, 0, W, H);
    for (var s = 0; s < COUNT; ++s) {
      var x = px[s] + vx[s], y = py[s] + vy[s];
      if (x < 0 || x > W - SIZE) { vx[s] = -vx[s]; x = px[s]; }
      if (y < 0 || y > H - SIZE) { vy[s] = -vy[s]; y = py[s]; }
      px[s] = x; py[s] = y;
      ctx.drawImage(sprite, x, y);
    }
    requestAnimationFrame(frame);
  }
  sprite.onload = function () { requestAnimationFrame(frame); };
  sprite.src = "sprite.png";
})();
