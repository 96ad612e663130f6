// Coins: a display-list game on minidisplay. Coins fall and bounce on the floor, gems turn in a
// ring around the centre, and the score counts the bounces. Everything is drawn by the native
// display list; the game only moves its objects.
(function (global) {
  var md = global.minidisplay;
  if (!md || !md.available) {
    console.log('coins: this runtime has no native display list; nothing to draw');
    return;
  }
  var W = global.innerWidth || 320, H = global.innerHeight || 480;
  var stage = new md.Stage(W, H);

  var sky = stage.addChild(new md.Shape());
  sky.fillRect(0x1b2440, 1, 0, 0, W, H);
  var floor = stage.addChild(new md.Shape());
  floor.fillRect(0x3c6e3a, 1, 0, H - 40, W, 40);

  md.loadImages(['sprites.png'], function (images) {
    var sheet = images['sprites.png'];
    if (!sheet) return;
    var coinTexture = new md.Texture(sheet, { x: 0, y: 0, width: 32, height: 32 });
    var gemTexture = new md.Texture(sheet, { x: 32, y: 0, width: 32, height: 32 });

    // A ring of gems that turns as a whole, each gem turning on its own centre.
    var ring = stage.addChild(new md.Container());
    ring.x = W / 2;
    ring.y = H / 2 - 40;
    var gems = [];
    for (var i = 0; i < 8; i++) {
      var gem = ring.addChild(new md.Bitmap(gemTexture));
      var angle = i * Math.PI / 4;
      gem.anchorOffsetX = 16;
      gem.anchorOffsetY = 16;
      gem.x = Math.cos(angle) * 70;
      gem.y = Math.sin(angle) * 70;
      gem.alpha = 0.5 + i / 16;
      gems.push(gem);
    }

    // Coins under a simple gravity; a seeded sequence keeps every run the same.
    var seed = 7;
    function random() {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    }
    var coins = [];
    for (var c = 0; c < 24; c++) {
      var coin = stage.addChild(new md.Bitmap(coinTexture));
      coin.x = random() * (W - 32);
      coin.y = random() * (H / 2);
      coins.push({ bitmap: coin, vx: (random() - 0.5) * 4, vy: random() * 2 });
    }

    var score = stage.addChild(new md.TextField('Bounces: 0', 20, 0xffffff));
    score.x = 10;
    score.y = 10;
    var bounces = 0;

    velto.startTick(function () {
      ring.rotation = (ring.rotation + 1) % 360;
      for (var g = 0; g < gems.length; g++) gems[g].rotation = (gems[g].rotation + 3) % 360;
      for (var k = 0; k < coins.length; k++) {
        var p = coins[k], b = p.bitmap;
        p.vy += 0.4;
        var x = b.x + p.vx, y = b.y + p.vy;
        if (x < 0 || x > W - 32) { p.vx = -p.vx; x = Math.max(0, Math.min(W - 32, x)); }
        if (y > H - 72) { y = H - 72; p.vy = -p.vy * 0.85; bounces++; }
        b.x = x;
        b.y = y;
      }
      score.text = 'Bounces: ' + bounces;
      return false;
    }, null);
  });
})(this);
