// area placeholder
