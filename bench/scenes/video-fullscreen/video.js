// A full-screen video over a game that clears its canvas every frame: what presenting a video
// costs (frames decoded on the player's thread, the current one painted above the game view).
// The clip is made next to this page by the frame benchmark (bench.json "clip").
(function () {
  var canvas = document.getElementById('screen');
  canvas.width = window.innerWidth;
  canvas.height = window.innerHeight;
  var gl = canvas.getContext('webgl');
  function frame() {
    gl.clearColor(0.1, 0.1, 0.1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
  var video = document.createElement('video');
  video.addEventListener('canplay', function () {
    console.log('video: playing ' + video.duration + ' s');
    video.play();
  });
  video.addEventListener('error', function () { console.log('video: the clip could not be played'); });
  video.src = 'clip.mp4';
  video.load();
})();
