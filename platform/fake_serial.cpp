// Placeholder until the scripted fake lands.
