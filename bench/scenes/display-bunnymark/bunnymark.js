// Bunnymark on the native display list: BUNNY_COUNT bunnies of one 32 x 32 texture, each moved by
// script every frame (gravity, bounces off the walls and the floor) through minidisplay, so that
// a frame costs what a display-list game's frame costs: the script's property writes, the command
// buffer's decoding and the renderer's walk and draw.
(function (global) {
  var md = global.minidisplay;
  if (!md || !md.available) {
    console.log('bunnymark: this runtime has no native display list');
    return;
  }
  var W = global.innerWidth || 800, H = global.innerHeight || 600;
  var count = global.BUNNY_COUNT || 10000;
  var stage = new md.Stage(W, H);
  md.loadImages(['bunny.png'], function (images) {
    var image = images['bunny.png'];
    if (!image) return;
    var texture = new md.Texture(image);
    var seed = 12345;
    function random() {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed / 0x7fffffff;
    }
    var bunnies = [];
    for (var i = 0; i < count; i++) {
      var b = stage.addChild(new md.Bitmap(texture));
      b.x = random() * (W - 32);
      b.y = random() * (H - 32);
      bunnies.push({ bitmap: b, x: b.x, y: b.y, vx: random() * 10 - 5, vy: random() * 10 - 5 });
    }
    var maxX = W - 32, maxY = H - 32;
    velto.startTick(function () {
      for (var k = 0; k < bunnies.length; k++) {
        var p = bunnies[k];
        p.vy += 0.75;
        p.x += p.vx;
        p.y += p.vy;
        if (p.x > maxX) { p.vx = -p.vx; p.x = maxX; } else if (p.x < 0) { p.vx = -p.vx; p.x = 0; }
        if (p.y > maxY) { p.vy = -0.85 * p.vy; p.y = maxY; if (random() > 0.5) p.vy -= random() * 6; }
        else if (p.y < 0) { p.vy = 0; p.y = 0; }
        p.bitmap.x = p.x;
        p.bitmap.y = p.y;
      }
      return false;
    }, null);
  });
})(this);
