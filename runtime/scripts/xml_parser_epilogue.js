  window.DOMParser = require('./dom-parser').DOMParser;
})(this);
